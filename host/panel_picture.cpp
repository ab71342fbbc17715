/*
 * Turns placed gauges into cairo images and lays them out as one panel frame. Gauge keeps one
 * Cached entry per panel place: a GaugeDrawing built when the gauge changes, and the last picture,
 * redrawn only when the needle angles differ. Lay takes the pictures that are shown and sizes a
 * grid cell to the largest of them. It paints them four to a row onto a reused ARGB32 surface and
 * writes the strip's text in a FreeType font loaded on first use. Panel runs Gauge for each place,
 * then Lay.
 */
#include "panel_picture.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim.h"

namespace {

// The strip's font, read straight from its file: cairo's own font lookup
// would go through fontconfig, whose caches live until the program ends.
// One FreeType library for the program; a face is freed with the cairo font
// face that holds it.
#ifndef TW_PANEL_FONT
#define TW_PANEL_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

// Only its address matters: it identifies the FreeType face stored on a cairo font face.
const cairo_user_data_key_t kFaceKey{};

cairo_font_face_t* PanelFont() {
    // Initialized once; if initialization fails, every later call returns no font.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    FT_Face face = nullptr;
    // Each call opens its own face from the font file; Lay keeps the one it gets in font_.
    if (library == nullptr || FT_New_Face(library, TW_PANEL_FONT, 0, &face) != 0) return nullptr;
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    // Attached so that cairo frees the face when the font face's last reference goes; if attaching
    // fails, both are released here by hand.
    if (cairo_font_face_set_user_data(font, &kFaceKey, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        FT_Done_Face(face);
        return nullptr;
    }
    return font;
}

}  // namespace

// identity and header tell which gauge the drawing was built for; a picture whose version is 0 has
// never been drawn.
struct PanelPicture::Cached {
    uint64_t identity = 0;
    const GaugeHeader* header = nullptr;
    std::unique_ptr<GaugeDrawing> drawing;
    std::vector<std::optional<double>> angles;
    CairoSurface surface;
    GaugePicture picture;
};

void PanelPicture::FontRelease::operator()(cairo_font_face_t* font) const { cairo_font_face_destroy(font); }

RenderedGauge ImageOfFrame(const PanelFrame& frame) {
    return ImageOfPixels(frame.data, frame.width, frame.height, frame.stride);
}

PanelPicture::PanelPicture(double scale) : scale_(scale) {}

PanelPicture::~PanelPicture() = default;

const GaugePicture& PanelPicture::Gauge(size_t place, const GaugeSource& gauge,
                                        const std::vector<std::optional<double>>& angles,
                                        const NeedleAngleLookup& angleOf) {
    if (cached_.size() <= place) cached_.resize(place + 1);
    Cached& cached = cached_[place];
    // Version 0 keeps a fresh entry from counting as drawn; otherwise the same gauge with the same
    // angles returns the kept picture untouched.
    if (cached.picture.version != 0 && cached.identity == gauge.identity && cached.header == gauge.header &&
        cached.angles == angles) {
        return cached.picture;
    }
    // A different gauge at this place needs a new GaugeDrawing; the old surface is dropped so that
    // Draw does not reuse one sized for the other gauge.
    if (!cached.drawing || cached.identity != gauge.identity || cached.header != gauge.header) {
        cached.drawing = std::make_unique<GaugeDrawing>(*gauge.header, gauge.bitmaps, scale_);
        cached.identity = gauge.identity;
        cached.header = gauge.header;
        cached.surface.reset();
    }
    cached.angles = angles;
    const GaugeDrawing& drawing = *cached.drawing;
    // The previous surface is handed to Draw to be drawn into again while the gauge is unchanged.
    cached.surface = cached.drawing->Draw(angleOf, std::move(cached.surface));
    // Pre-incremented, so versions start at 1 and are never 0, and each redraw at any place gets a
    // new one.
    cached.picture = {cached.surface.get(), drawing.width(), drawing.height(), ++versions_, drawing.problems()};
    return cached.picture;
}

const GaugePicture& PanelPicture::Gauge(size_t place, const PlacedGauge* gauge) {
    static const GaugePicture kNothing{};
    // Clearing the entry makes the next gauge at this place build its drawing from scratch;
    // kNothing has no surface, so it is never shown.
    if (gauge == nullptr || !gauge->module->HasBitmapTable()) {
        if (place < cached_.size()) cached_[place] = Cached{};
        return kNothing;
    }
    std::vector<std::optional<double>> angles;
    // One angle per needle, in needle order; a hidden needle is nullopt, so hiding or showing it
    // counts as a change.
    for (const NeedleState& needle : gauge->needles) {
        angles.push_back(needle.shown ? std::optional<double>(needle.angle) : std::nullopt);
    }
    const GaugeSource source{gauge->header, [gauge](uint32_t id) { return gauge->module->Bitmap(id); },
                             gauge->installValue};
    return Gauge(place, source, angles, [gauge](const ElementHeader* element) { return gauge->AngleOf(element); });
}

PanelFrame PanelPicture::Panel(const std::vector<PlacedGauge*>& gauges, const PanelStrip& strip) {
    std::vector<const GaugePicture*> pictures;
    // Gauge returns references into cached_, which grows only at its end, so the earlier pointers
    // stay valid as later places are added.
    for (size_t i = 0; i < gauges.size(); ++i) pictures.push_back(&Gauge(i, gauges[i]));
    return Lay(pictures, &strip);
}

PanelFrame PanelPicture::Lay(const std::vector<const GaugePicture*>& pictures, const PanelStrip* strip) {
    std::vector<const GaugePicture*> shown;
    for (const GaugePicture* picture : pictures) {
        if (picture->shown()) shown.push_back(picture);
    }
    // At scale 1, margin is 8 and the strip 18; three 100x60 pictures give 3 columns, 1 row, width
    // max(3*108+8, 320) = 332 and height 18+68+8 = 94.
    const int margin = static_cast<int>(std::lround(8 * scale_));
    const int stripHeight = strip != nullptr ? static_cast<int>(std::lround(18 * scale_)) : 0;
    int cellW = 0, cellH = 0;
    for (const GaugePicture* p : shown) cellW = std::max(cellW, p->width), cellH = std::max(cellH, p->height);
    // Up to four columns, and at least one even with no picture, so the division is safe; no
    // picture gives 0 rows and a 320-wide panel of strip and margin.
    const int columns = std::max(1, std::min<int>(4, static_cast<int>(shown.size())));
    const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
    int width = std::max(columns * (cellW + margin) + margin, static_cast<int>(std::lround(320 * scale_)));
    int height = stripHeight + rows * (cellH + margin) + margin;
    // An odd size is rounded up by one to make it even.
    width += width % 2;
    height += height % 2;

    // Re-created only when the size changes; otherwise the full cairo_paint below covers what was
    // there.
    if (!panel_ || cairo_image_surface_get_width(panel_.get()) != width ||
        cairo_image_surface_get_height(panel_.get()) != height) {
        panel_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    }
    // A surface that could not be made yields an empty frame and is dropped, so the next call
    // tries again.
    if (cairo_surface_status(panel_.get()) != CAIRO_STATUS_SUCCESS) {
        panel_.reset();
        return {};
    }
    cairo_t* cr = cairo_create(panel_.get());
    cairo_set_source_rgb(cr, 58 / 255.0, 62 / 255.0, 66 / 255.0);  // panel paint
    cairo_paint(cr);
    for (size_t i = 0; i < shown.size(); ++i) {
        // Every cell is the size of the largest picture, and each picture sits at its cell's top
        // left.
        const int x = margin + static_cast<int>(i % columns) * (cellW + margin);
        const int y = stripHeight + margin + static_cast<int>(i / columns) * (cellH + margin);
        cairo_set_source_surface(cr, shown[i]->surface, x, y);
        cairo_paint(cr);
    }

    // The strip: time, the simulator's state, the sounds playing.
    if (strip != nullptr && !font_) font_.reset(PanelFont());
    // A font that failed to load is tried again on the next call with a strip, since font_ stays
    // empty.
    if (strip != nullptr && font_) {  // no font: the strip stays without its text
        cairo_set_font_face(cr, font_.get());
        cairo_set_font_size(cr, 10 * scale_);
        const double baseline = stripHeight - 4 * scale_;
        cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
        cairo_move_to(cr, margin, baseline);
        cairo_show_text(cr, strip->time.c_str());
        cairo_set_source_rgb(cr, 1.0, 0.75, 0.3);
        cairo_move_to(cr, margin + 58 * scale_, baseline);
        cairo_show_text(cr, strip->status.c_str());
        cairo_text_extents_t extents;
        // The playing text starts where status ends, measured by its advance at the current font
        // size.
        cairo_text_extents(cr, strip->status.c_str(), &extents);
        cairo_set_source_rgb(cr, 0.6, 0.85, 1.0);
        cairo_move_to(cr, margin + 58 * scale_ + extents.x_advance, baseline);
        cairo_show_text(cr, strip->playing.c_str());
    }
    cairo_destroy(cr);
    // Flushed so that cairo's drawing is in the memory handed out before the caller reads it.
    cairo_surface_flush(panel_.get());
    return {width, height, cairo_image_surface_get_stride(panel_.get()), cairo_image_surface_get_data(panel_.get())};
}
