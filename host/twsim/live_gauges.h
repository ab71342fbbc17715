// The placed gauges as the page draws them itself: each gauge's shape, made
// once and again only when the gauge is placed anew (a panel or module
// reload), and after every update only its needles' angles.
//
// A shape is the gauge's geometry (gauge_geometry.h): its size, and its
// layers in drawing order, each naming its image by a key made of the
// image's pixels. Images go out on their own, each once to a page however
// many gauges show it (the engine 1 and engine 2 instruments share theirs),
// as straight RGBA with the transparent colour already made transparent.
// The page turns each needle to the sweep angle of the last update (its
// angle along the dial, which the host keeps with the needle's speed limit),
// easing between two updates no faster than that limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct PlacedGauge;

// JSON as the page gets it: texts from a module or a file that are not
// UTF-8 must not stop an update.
std::string JsonText(const nlohmann::json& value);

struct GaugeShape {
    uint64_t version = 0;                        // another one whenever the gauge is placed anew
    std::shared_ptr<const std::string> event;    // its "gauge" event
    std::vector<std::string> images;             // the keys of the images it draws
};

class LiveGauges {
public:
    // Looks at the placed gauges after an update; true when a shape changed.
    bool Refresh(const std::vector<PlacedGauge*>& gauges);
    const std::vector<GaugeShape>& shapes() const { return shapes_; }
    // The "image" events of every image made so far, by key.
    const std::map<std::string, std::shared_ptr<const std::string>>& images() const { return images_; }

    // Each needle's value, angle and sweep after the last update.
    static nlohmann::json Needles(const PlacedGauge& gauge);

private:
    struct Placed {
        const PlacedGauge* gauge = nullptr;
        uint32_t installValue = 0;
    };
    std::vector<Placed> placed_;
    std::vector<GaugeShape> shapes_;
    std::map<std::string, std::shared_ptr<const std::string>> images_;
    uint64_t versions_ = 0;
};
