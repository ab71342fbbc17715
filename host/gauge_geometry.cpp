/*
 * Builds a gauge's drawing description by walking its element chain in drawing order, looking up
 * and decoding each element's bitmap, and applying the element's image flags. An element whose
 * bitmap is missing or malformed is recorded in problems and left out. The size starts as the
 * clamped default size and is replaced by the first element's bitmap only when that bitmap
 * decodes.
 */
#include "gauge_geometry.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "records.h"

GaugeGeometry DescribeGauge(const GaugeHeader& gauge, const BitmapLookup& bitmaps) {
    GaugeGeometry out;
    out.width = static_cast<int>(std::clamp<uint32_t>(gauge.defaultSize, 1, kMaxGaugeSize));
    out.height = out.width;
    int needles = 0;
    bool first = true;
    for (const ElementHeader* element : ElementChain(gauge)) {
        // The needle number is taken before decoding, so a needle that is left out still uses up
        // its index.
        const int needleIndex = element->kind == kNeedle ? needles++ : -1;
        // True only for the chain's first element; if that one fails, no later element takes over
        // as the background.
        const bool background = std::exchange(first, false);
        std::string why;
        std::optional<DecodedBitmap> bitmap;
        const std::span<const uint8_t> dib = bitmaps ? bitmaps(element->bitmapId) : std::span<const uint8_t>{};
        if (dib.empty()) {
            why = "no such bitmap";
        } else {
            bitmap = DecodeDib(dib, &why);
        }
        if (!bitmap) {
            out.problems.push_back("bitmap " + std::to_string(element->bitmapId) + ": " + why);
            continue;
        }
        if (background) out.width = bitmap->width, out.height = bitmap->height;
        GaugeLayer layer;
        layer.element = element;
        layer.needle = element->kind == kNeedle;
        layer.x = element->positionX;
        layer.y = element->positionY;
        if (layer.needle) {
            layer.offsetX = element->offsetX;
            layer.offsetY = element->offsetY;
            // This cast relies on kind being kNeedle.
            layer.maxDegreesPerSecond = reinterpret_cast<const NeedleElement*>(element)->maxDegreesPerSecond;
        }
        layer.smooth = (element->imageFlags & kImageSmooth) != 0;
        layer.needleIndex = needleIndex;
        layer.additive = ApplyImageFlags(*bitmap, element->imageFlags);
        layer.image = std::move(*bitmap);
        out.layers.push_back(std::move(layer));
    }
    return out;
}
