// Drawing a gauge the way the simulator draws it, into an image or a PNG.
//
// The gauge is drawn as its geometry says (gauge_geometry.h): its element
// chain in order, static images at their positions, needles turned about
// their turning points to the angles given for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gauge_geometry.h"

// The displayed angle of a needle element; nothing leaves the needle undrawn.
using NeedleAngleLookup = std::function<std::optional<double>(const ElementHeader* needle)>;

struct RenderedGauge {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;          // straight RGBA, rows top-down
    std::vector<std::string> problems;  // elements that could not be drawn, and why

    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A picture as cairo holds it: premultiplied ARGB in native 32-bit words.
struct CairoSurfaceRelease {
    void operator()(struct _cairo_surface* surface) const;
};
using CairoSurface = std::unique_ptr<struct _cairo_surface, CairoSurfaceRelease>;

// Straight RGBA of cairo's pixels (premultiplied 32-bit words, rows
// `stride` bytes apart), and of a cairo image surface (empty for none).
RenderedGauge ImageOfPixels(const uint8_t* data, int width, int height, int stride);
RenderedGauge ImageOfSurface(struct _cairo_surface* surface);
// A cairo image surface of straight RGBA (premultiplied as cairo wants it);
// 0 when it cannot be made.
CairoSurface SurfaceOfImage(const RenderedGauge& image);

// A gauge made ready to be drawn at one scale, again and again: its
// geometry described once, its images made into cairo's, and every element
// under its first needle drawn once into a base. Each Draw then copies the
// base and draws only the needles and what lies over them, to the same
// pixels RenderGauge gives. An element whose bitmap is missing or malformed
// is left out and listed in `problems`.
class GaugeDrawing {
public:
    GaugeDrawing(const GaugeHeader& gauge, const BitmapLookup& bitmaps, double scale = 1.0);
    ~GaugeDrawing();
    GaugeDrawing(const GaugeDrawing&) = delete;
    GaugeDrawing& operator=(const GaugeDrawing&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::string>& problems() const { return problems_; }
    // The gauge with its needles at `angles`, into `into` when that is an
    // earlier picture of this drawing (its memory used again), else into a
    // new image; 0 when no image of the size can be made (also listed in
    // `problems`).
    CairoSurface Draw(const NeedleAngleLookup& angles, CairoSurface into = nullptr);

private:
    struct Layer;
    std::vector<Layer> layers_;  // the first needle and every element after it
    CairoSurface base_;          // every element under the first needle, drawn
    double scale_ = 1.0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::string> problems_;
};

// Draws the gauge at `scale` times its size, once (GaugeDrawing, then Draw).
RenderedGauge RenderGauge(const GaugeHeader& gauge, const BitmapLookup& bitmaps, const NeedleAngleLookup& angles,
                          double scale = 1.0);

// Writes the image as a PNG file; false (and why in `error`) on failure.
bool WritePng(const RenderedGauge& image, const std::string& path, std::string* error = nullptr);
// The same PNG file's bytes, into `png`.
bool EncodePng(const RenderedGauge& image, std::string* png, std::string* error = nullptr);
