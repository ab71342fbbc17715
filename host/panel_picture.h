// The panel as the host shows it: each gauge's picture, and the panel the
// pictures make together, four to a row under a strip that says the time,
// the simulator's state and the sounds playing. `twsim run` films the panel,
// `twsim serve` sends each gauge's picture, the previews lay their gauges
// out as a panel without the strip.
//
// One image cache for all of them: a gauge is made ready for drawing once
// (its bitmaps decoded, its static layers drawn: GaugeDrawing), and its
// picture is kept while its needles stay where they were. The panel itself
// is drawn into the same image every time, which the film takes as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render.h"

struct PlacedGauge;

// A gauge to draw: its records and bitmaps, and a number that is another
// one for every other gauge (a placed gauge's install value).
struct GaugeSource {
    const GaugeHeader* header = nullptr;
    BitmapLookup bitmaps;
    uint64_t identity = 0;
};

struct GaugePicture {
    struct _cairo_surface* surface = nullptr;  // 0: it could not be drawn
    int width = 0;
    int height = 0;
    uint64_t version = 0;  // another one each time it is drawn again
    std::vector<std::string> problems;  // elements that could not be drawn, and why

    // Whether it shows on a panel: a gauge drawn smaller than 8 pixels (the
    // sound gauge's one pixel) does not.
    bool shown() const { return surface != nullptr && width >= 8 && height >= 8; }
};

// The texts of the strip above the gauges.
struct PanelStrip {
    std::string time;     // "12.34 s"
    std::string status;   // "paused  slewing  "
    std::string playing;  // "playing: ApuRun (looped)"
};

// The panel as drawn: opaque 32-bit pixels 0xFFRRGGBB in the machine's byte
// order (blue, green, red, 255 in memory on this one), rows `stride` bytes
// apart. Valid until the panel is drawn again.
struct PanelFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* data = nullptr;
};

// The frame as straight RGBA (for a PNG file).
RenderedGauge ImageOfFrame(const PanelFrame& frame);

class PanelPicture {
public:
    // Gauges are drawn at `scale` times their size, the panel's margins and
    // strip with them.
    explicit PanelPicture(double scale);
    ~PanelPicture();
    PanelPicture(const PanelPicture&) = delete;
    PanelPicture& operator=(const PanelPicture&) = delete;

    double scale() const { return scale_; }

    // The picture of the gauge at `place` on the panel, with its needles at
    // `angles` (in the order of its needle elements; nothing: not drawn),
    // drawn again only when the gauge or an angle changed.
    const GaugePicture& Gauge(size_t place, const GaugeSource& gauge, const std::vector<std::optional<double>>& angles,
                              const NeedleAngleLookup& angleOf);
    // The same for a placed gauge, its needles where the host turned them;
    // 0 (a gauge that could not be placed again) shows nothing.
    const GaugePicture& Gauge(size_t place, const PlacedGauge* gauge);

    // The pictures that are shown, in order, four to a row under the
    // strip (none: no strip), on the panel's paint. Even sizes: video
    // encoders halve the colour planes.
    PanelFrame Lay(const std::vector<const GaugePicture*>& pictures, const PanelStrip* strip);
    // The placed gauges' pictures laid out so.
    PanelFrame Panel(const std::vector<PlacedGauge*>& gauges, const PanelStrip& strip);

private:
    struct Cached;
    double scale_;
    std::deque<Cached> cached_;  // by place; a deque: the pictures handed out stay where they are
    uint64_t versions_ = 0;
    CairoSurface panel_;          // drawn into again while the size stays
    struct FontRelease {
        void operator()(struct _cairo_font_face* font) const;
    };
    std::unique_ptr<struct _cairo_font_face, FontRelease> font_;  // the strip's
};
