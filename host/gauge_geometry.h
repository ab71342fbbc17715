// A gauge as it is drawn, in the terms of its own records: its images,
// decoded from the module's bitmap resources once with their image flags
// applied, and, in drawing order, where each element goes. The host's
// renderer (render.h) draws from it, and so does the workbench page, which
// gets it once per gauge and after that only the needles' angles.
//
// Static images lie with their top-left corner at their position; a needle
// is turned about its turning point (the element's position on the gauge),
// with the point of its image given by the element's offset lying there.
// Angles are degrees in gauge pixels with y growing downwards: 0 points
// right, 90 down (the convention of needle_geometry.h). A static image
// drawn at another size than its own, and a needle with the smooth flag,
// are filtered bilinearly; the rest take the nearest pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dib.h"
#include "gauge_records.h"

// The packed DIB of a bitmap resource; empty when there is none.
using BitmapLookup = std::function<std::span<const uint8_t>(uint32_t id)>;

// One element that can be drawn.
struct GaugeLayer {
    const ElementHeader* element = nullptr;
    bool needle = false;
    int x = 0, y = 0;              // position: top-left corner, or a needle's turning point
    int offsetX = 0, offsetY = 0;  // a needle's point of its image on the turning point
    bool smooth = false;           // the smooth flag
    bool additive = false;         // its light added to what lies below
    int needleIndex = -1;          // among the gauge's needle elements (NeedleElements); -1: static
    uint32_t maxDegreesPerSecond = 0;  // a needle's speed limit, 0 for none
    DecodedBitmap image;           // straight RGBA with the flags applied
};

struct GaugeGeometry {
    // In gauge pixels: the size of its first element's bitmap (the
    // background), or its default size squared when that cannot be drawn.
    int width = 0;
    int height = 0;
    std::vector<GaugeLayer> layers;     // the drawable elements, in drawing order
    std::vector<std::string> problems;  // elements left out (bitmap missing or malformed), and why
};

// Largest gauge drawn, in pixels a side.
constexpr int kMaxGaugeSize = 16384;

GaugeGeometry DescribeGauge(const GaugeHeader& gauge, const BitmapLookup& bitmaps);
