/*
 * Turns a gauge's geometry into cairo pictures and then into straight-RGBA images or PNG bytes.
 * GaugeDrawing does the costly part once: it builds a cairo surface for each element's bitmap and
 * paints everything under the first needle into a base. Each Draw then copies that base and paints
 * only the needles and what lies over them, at the angles a lookup gives. ImageOfPixels and
 * PremultipliedSurface convert between cairo's premultiplied words and straight RGBA. WritePng
 * goes through cairo, while EncodePng builds the PNG by hand with zlib.
 */
#include "render.h"

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>


namespace {

// Scales outside (0, 32] make the GaugeDrawing constructor fall back to 1 and note a problem.
constexpr double kMaxScale = 32.0;

// Stores the reason only when the caller passed somewhere to put it, and returns false so that
// callers can `return Fail(...)`.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Straight RGBA into a cairo surface of premultiplied 32-bit words.
CairoSurface PremultipliedSurface(const uint8_t* rgba, int width, int height) {
    // If the surface cannot be made, this returns null, and callers report that as a problem.
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Flushing before writing through the data pointer and marking the surface dirty afterwards
    // keep cairo's cached view of the pixels consistent.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = rgba + (static_cast<size_t>(y) * width + x) * 4;
            const unsigned a = px[3];
            // Each colour is scaled by alpha with rounding, and alpha goes in the top byte of a
            // native-endian word, as CAIRO_FORMAT_ARGB32 stores it. For example, red 200 at alpha
            // 128 gives (200*128+127)/255 = 100.
            const uint32_t v = (a << 24) | (((px[0] * a + 127) / 255) << 16) | (((px[1] * a + 127) / 255) << 8) |
                               ((px[2] * a + 127) / 255);
            // Rows are `stride` bytes apart, which may be more than width*4.
            std::memcpy(data + static_cast<size_t>(y) * stride + x * 4, &v, 4);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

}  // namespace

void CairoSurfaceRelease::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

RenderedGauge ImageOfSurface(cairo_surface_t* surface) {
    // A null or failed surface gives an empty image with width 0, which WritePng and EncodePng
    // then refuse.
    if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return {};
    // Flushing makes any drawing cairo still holds land in the data before it is read.
    cairo_surface_flush(surface);
    return ImageOfPixels(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                         cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
}

RenderedGauge ImageOfPixels(const uint8_t* data, int width, int height, int stride) {
    RenderedGauge out;
    if (data == nullptr) return out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            uint32_t v;
            std::memcpy(&v, data + static_cast<size_t>(y) * stride + x * 4, 4);
            const unsigned a = v >> 24;
            uint8_t* px = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
            for (int ch = 0; ch < 3; ++ch) {
                const unsigned c = (v >> (16 - 8 * ch)) & 0xFF;
                // Undoes the premultiplication with rounding and caps each channel at 255. For
                // example, 100 at alpha 128 gives (25500+64)/128 = 199. A fully transparent pixel
                // comes out as zero in every channel.
                px[ch] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
            }
            px[3] = static_cast<uint8_t>(a);
        }
    }
    return out;
}

CairoSurface SurfaceOfImage(const RenderedGauge& image) {
    // An image whose buffer does not hold exactly width*height*4 bytes is refused rather than read
    // past its end.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    return PremultipliedSurface(image.rgba.data(), image.width, image.height);
}

// Keeps each layer together with its cairo surface, so that every Draw can repaint it without
// converting the bitmap again.
struct GaugeDrawing::Layer {
    GaugeLayer layer;
    CairoSurface image;
};

namespace {

// Draws one layer onto `cr`, which is scaled to the gauge's size. A needle
// without an angle is not drawn.
void DrawLayer(cairo_t* cr, const GaugeLayer& layer, cairo_surface_t* image, double scale,
               const NeedleAngleLookup& angles) {
    // Each layer gets its own save and restore, so one layer's translation and rotation never
    // carry over to the next.
    cairo_save(cr);
    cairo_translate(cr, layer.x, layer.y);
    if (layer.needle) {
        const std::optional<double> angle = angles ? angles(layer.element) : std::nullopt;
        if (!angle || !std::isfinite(*angle)) {
            cairo_restore(cr);
            return;  // a needle without a value yet is not drawn
        }
        // Angles arrive in degrees, so 90 becomes pi/2. The rotation happens at the layer's
        // position, and the translation by minus the offset then brings the needle's turning point
        // onto that position.
        cairo_rotate(cr, *angle * std::numbers::pi / 180.0);
        cairo_translate(cr, -layer.offsetX, -layer.offsetY);
    }
    cairo_set_source_surface(cr, image, 0, 0);
    // Static images at their own size land on whole pixels: taken as they are.
    const bool smooth = layer.smooth || (!layer.needle && scale != 1.0);
    // Needles are sampled with the nearest filter unless the layer asks for smoothing.
    cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    // A scaled static image keeps its edge pixels up to its edge; needles fade out.
    if (!layer.needle) {
        // With PAD and a clip to the image's own rectangle, bilinear sampling at the border
        // repeats the edge pixels instead of blending them with transparency. Needles get neither,
        // so their edges fade out.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, layer.image.width, layer.image.height);
        cairo_clip(cr);
    }
    // Additive layers add their light to what is already there rather than covering it.
    cairo_set_operator(cr, layer.additive ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

GaugeDrawing::GaugeDrawing(const GaugeHeader& gauge, const BitmapLookup& bitmaps, double scale) {
    // Writing the test as !(scale > 0) also catches NaN.
    if (!(scale > 0) || scale > kMaxScale) {
        problems_.push_back("scale " + std::to_string(scale) + " not usable: drawn at 1");
        scale = 1.0;
    }
    scale_ = scale;
    GaugeGeometry geometry = DescribeGauge(gauge, bitmaps);
    problems_.insert(problems_.end(), geometry.problems.begin(), geometry.problems.end());
    // Sizes round to the nearest pixel and are never less than 1. For example, a width of 100 at
    // scale 1.5 gives 150.
    width_ = std::max(1, static_cast<int>(std::lround(geometry.width * scale)));
    height_ = std::max(1, static_cast<int>(std::lround(geometry.height * scale)));

    base_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_));
    if (cairo_surface_status(base_.get()) != CAIRO_STATUS_SUCCESS) {
        problems_.push_back("cannot make a " + std::to_string(width_) + " x " + std::to_string(height_) +
                            " image: " + cairo_status_to_string(cairo_surface_status(base_.get())));
        // With no base, width and height 0 make every later Draw return null.
        base_.reset();
        width_ = height_ = 0;
        return;
    }
    // What lies under the first needle never changes: drawn here, once.
    cairo_t* cr = cairo_create(base_.get());
    // Layers are placed in gauge units, so the context is scaled once here, not once per layer.
    cairo_scale(cr, scale, scale);
    for (GaugeLayer& layer : geometry.layers) {
        // An element whose bitmap cannot become a surface is skipped and never starts layers_.
        CairoSurface image = PremultipliedSurface(layer.image.rgba.data(), layer.image.width, layer.image.height);
        if (!image) {
            problems_.push_back("bitmap " + std::to_string(layer.element->bitmapId) + ": cannot make a surface");
            continue;
        }
        // Once the first needle has been kept, layers_ is no longer empty, so every later element
        // is kept for Draw as well, even a static one.
        if (layers_.empty() && !layer.needle) {
            DrawLayer(cr, layer, image.get(), scale, nullptr);
        } else {
            // The layer is moved out of the local geometry, which is no longer needed after this
            // loop.
            layers_.push_back({std::move(layer), std::move(image)});
        }
    }
    cairo_destroy(cr);
    // Flushing finishes the base's pixels before Draw uses the base as a source.
    cairo_surface_flush(base_.get());
}

GaugeDrawing::~GaugeDrawing() = default;

CairoSurface GaugeDrawing::Draw(const NeedleAngleLookup& angles, CairoSurface into) {
    if (!base_) return nullptr;
    CairoSurface target = std::move(into);
    // A passed-in surface is reused only if its size matches exactly. Otherwise a new one is made
    // and the old one is released.
    if (!target || cairo_image_surface_get_width(target.get()) != width_ ||
        cairo_image_surface_get_height(target.get()) != height_) {
        target.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_));
    }
    if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_t* cr = cairo_create(target.get());
    cairo_set_source_surface(cr, base_.get(), 0, 0);
    // SOURCE replaces every pixel, alpha included, so nothing from an earlier picture in a reused
    // surface shows through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The scale is set only after the base has been copied, because the base is already at pixel
    // size.
    cairo_scale(cr, scale_, scale_);
    for (const Layer& layer : layers_) DrawLayer(cr, layer.layer, layer.image.get(), scale_, angles);
    cairo_destroy(cr);
    cairo_surface_flush(target.get());
    return target;
}

RenderedGauge RenderGauge(const GaugeHeader& gauge, const BitmapLookup& bitmaps, const NeedleAngleLookup& angles,
                          double scale) {
    // One-shot use: the base is built and drawn once, and the drawing's problems travel with the
    // image.
    GaugeDrawing drawing(gauge, bitmaps, scale);
    const CairoSurface picture = drawing.Draw(angles);
    RenderedGauge out = ImageOfSurface(picture.get());
    out.problems = drawing.problems();
    return out;
}

bool WritePng(const RenderedGauge& image, const std::string& path, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        return Fail(error, "no image to write");
    }
    // cairo's writer takes premultiplied surfaces, so the straight RGBA is converted back first.
    const CairoSurface surface = SurfaceOfImage(image);
    if (!surface) {
        return Fail(error, "cannot make a " + std::to_string(image.width) + " x " + std::to_string(image.height) + " image");
    }
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) return Fail(error, path + ": " + cairo_status_to_string(status));
    return true;
}

namespace {

void PutBigEndian(std::string* out, uint32_t value) {
    // Writes the most significant byte first, as PNG requires. For example, 300 becomes 00 00 01
    // 2C.
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutChunk(std::string* out, const char type[4], const std::string& data) {
    // The chunk's length counts only the data, not the type or the CRC.
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out->size();
    out->append(type, 4);
    out->append(data);
    const auto* bytes = reinterpret_cast<const Bytef*>(out->data() + start);
    // The CRC covers the four type bytes and the data, which is why it is taken from `start` and
    // not from the length field.
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out->size() - start))));
}

}  // namespace

// Written here rather than by cairo: a live panel encodes a picture whenever
// a needle moves, and cairo's writer (libpng at its default compression)
// takes several times longer for a picture a few per cent smaller. Each row
// is filtered with "up" (the difference to the row above), which suits a
// dial, then deflated at zlib's fastest level.
bool EncodePng(const RenderedGauge& image, std::string* png, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        return Fail(error, "no image to write");
    }
    const size_t row = static_cast<size_t>(image.width) * 4;
    // Each row is stored as one filter-type byte followed by its pixels. For example, a width of
    // 10 gives 40 pixel bytes, so 41 bytes a row.
    std::string filtered(static_cast<size_t>(image.height) * (row + 1), '\0');
    for (int y = 0; y < image.height; ++y) {
        char* out = filtered.data() + static_cast<size_t>(y) * (row + 1);
        const uint8_t* line = image.rgba.data() + static_cast<size_t>(y) * row;
        out[0] = y == 0 ? 0 : 2;  // none for the first row, up for the others
        if (y == 0) {
            std::memcpy(out + 1, line, row);
            continue;
        }
        const uint8_t* above = line - row;
        // The difference wraps modulo 256, as the up filter defines it, so identical rows become
        // all zeros, which compress well.
        for (size_t x = 0; x < row; ++x) out[1 + x] = static_cast<char>(line[x] - above[x]);
    }
    // compressBound is the worst-case size. The buffer is then cut down to the length compress2
    // reports, and compress2's zlib stream is the format IDAT carries.
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    std::string deflated(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(filtered.data()),
                  static_cast<uLong>(filtered.size()), Z_BEST_SPEED) != Z_OK) {
        return Fail(error, "cannot compress the image");
    }
    deflated.resize(size);

    std::string header;
    PutBigEndian(&header, static_cast<uint32_t>(image.width));
    PutBigEndian(&header, static_cast<uint32_t>(image.height));
    // Together with the two 4-byte sizes, this makes the 13-byte IHDR body.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits a sample, RGBA, deflate, no interlace
    // These are the eight-byte PNG signature that every PNG file begins with.
    png->assign("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", deflated);
    // IEND carries no data, only its length, type and CRC.
    PutChunk(png, "IEND", std::string());
    return true;
}
