/*
 * Keeps, for each placed gauge, a ready-made "gauge" event describing its geometry, rebuilt only
 * when the gauge pointer or its install value changes, plus a shared set of "image" events keyed
 * by a hash of the pixels, so each image is encoded once. Every rebuilt shape takes a new number
 * from one counter, which a reader can compare with the version it last sent. Needles gives the
 * per-update part: each needle's value, angle and sweep.
 */
#include "live_gauges.h"

#include <cmath>
#include <cstdio>

#include "gauge_geometry.h"
#include "sim.h"

using json = nlohmann::json;

namespace {

// A gauge smaller than this many pixels a side (the sound gauge's one
// pixel) does not show on the page's own layout.
constexpr int kSmallestShown = 8;

// Base64 with '=' padding. For 5 bytes the loop encodes bytes 0 to 2 and stops at i = 3; the two
// bytes left give three digits and one '=', and the reserve holds (5+2)/3*4 = 8 characters.
std::string Base64(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += kDigits[(v >> 6) & 63], out += kDigits[v & 63];
    }
    if (i + 1 == size) {
        const uint32_t v = bytes[i] << 16;
        out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += "==";
    } else if (i + 2 == size) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += kDigits[(v >> 6) & 63], out += '=';
    }
    return out;
}

// A name for an image made of its pixels (FNV-1a, 64 bits): the same image
// of two gauges, or of a module loaded again, is sent once.
std::string ImageKey(const DecodedBitmap& image) {
    // Width and height go in as four bytes each, lowest first, so the same pixel bytes in another
    // shape hash differently.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 0x100000001b3ull; };
    for (const int size : {image.width, image.height}) {
        for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(size >> shift));
    }
    for (const uint8_t byte : image.rgba) mix(byte);
    // Sixteen hex digits plus the terminator fit in 24.
    char key[24];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

// A hundredth of a degree is far below a pixel on any gauge.
double Hundredths(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

// Indent -1 writes one compact line, so the text fits a single data line; invalid UTF-8 is
// replaced instead of throwing.
std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool LiveGauges::Refresh(const std::vector<PlacedGauge*>& gauges) {
    // A change in the number of gauges counts even when no shape is rebuilt, as when the list
    // shrinks.
    bool changed = gauges.size() != shapes_.size();
    placed_.resize(gauges.size());
    shapes_.resize(gauges.size());
    for (size_t i = 0; i < gauges.size(); ++i) {
        const PlacedGauge* gauge = gauges[i];
        Placed& placed = placed_[i];
        const uint32_t installValue = gauge != nullptr ? gauge->installValue : 0;
        // Slots added by the resize have no event yet and are always built; the others are rebuilt
        // only when the pointer or install value differs.
        if (shapes_[i].event && placed.gauge == gauge && placed.installValue == installValue) continue;
        placed = {gauge, installValue};
        changed = true;
        GaugeShape shape;
        // Versions come from one counter across all slots and start at 1, so 0 never names a
        // shape.
        shape.version = ++versions_;
        json event = {{"index", i}, {"version", shape.version}};
        if (gauge == nullptr) {
            event["shown"] = false;  // a gauge that could not be placed again
        } else {
            const GaugeGeometry geometry =
                DescribeGauge(*gauge->header, [gauge](uint32_t id) { return gauge->module->Bitmap(id); });
            json layers = json::array();
            for (const GaugeLayer& layer : geometry.layers) {
                const std::string key = ImageKey(layer.image);
                // An image already encoded for any gauge, in this or an earlier refresh, is not
                // encoded again.
                if (images_.count(key) == 0) {
                    const json image = {{"key", key},
                                        {"width", layer.image.width},
                                        {"height", layer.image.height},
                                        {"rgba", Base64(layer.image.rgba.data(), layer.image.rgba.size())}};
                    images_[key] = std::make_shared<const std::string>("event: image\ndata: " + JsonText(image) + "\n\n");
                }
                // A gauge drawing one image on several layers lists its key once.
                if (std::find(shape.images.begin(), shape.images.end(), key) == shape.images.end()) {
                    shape.images.push_back(key);
                }
                layers.push_back({{"image", key}, {"needle", layer.needleIndex}, {"x", layer.x}, {"y", layer.y},
                                  {"offsetX", layer.offsetX}, {"offsetY", layer.offsetY}, {"smooth", layer.smooth},
                                  {"additive", layer.additive}});
            }
            json needles = json::array();
            for (const NeedleState& needle : gauge->needles) {
                needles.push_back({{"maxDegreesPerSecond", needle.element->maxDegreesPerSecond}});
            }
            event["name"] = gauge->name;
            event["width"] = geometry.width;
            event["height"] = geometry.height;
            // Either side under 8 pixels hides it, so a 1-by-1 gauge is not shown.
            event["shown"] = geometry.width >= kSmallestShown && geometry.height >= kSmallestShown;
            event["layers"] = std::move(layers);
            event["needles"] = std::move(needles);
            event["problems"] = geometry.problems;
        }
        shape.event = std::make_shared<const std::string>("event: gauge\ndata: " + JsonText(event) + "\n\n");
        shapes_[i] = std::move(shape);
    }
    return changed;
}

json LiveGauges::Needles(const PlacedGauge& gauge) {
    json needles = json::array();
    for (const NeedleState& needle : gauge.needles) {
        // Angle and sweep stay null until the needle's first update and are rounded to hundredths,
        // e.g. 45.6789 becomes 45.68.
        needles.push_back({{"value", needle.value},
                           {"angle", needle.shown ? json(Hundredths(needle.angle)) : json(nullptr)},
                           {"sweep", needle.shown ? json(Hundredths(needle.sweep)) : json(nullptr)}});
    }
    return needles;
}
