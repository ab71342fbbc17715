// The engine instruments' geometry as the host reads it from their records
// and bitmaps: what the renderer and the workbench page both draw from.
#include <gtest/gtest.h>

#include <algorithm>

#include "gauge_geometry.h"
#include "test_support.h"

namespace {

struct ExpectedLayer {
    int needle;  // -1: a static image
    int x, y, offsetX, offsetY;
    int width, height;  // of its image
    bool smooth, additive;
    uint32_t maxDegreesPerSecond;
};

struct GeometryCase {
    const char* gauge;
    std::vector<ExpectedLayer> layers;
};

// Face, shadow, needle, hub cap and glass; the oil quantity gauge has one
// needle with its own hub. Only the glass adds its light: the hub cap is
// blended by its alpha channel.
std::vector<ExpectedLayer> RoundDial(uint32_t speed) {
    return {{-1, 0, 0, 0, 0, 104, 104, false, false, 0},
            {0, 52, 56, 5, 6, 46, 11, true, false, speed},
            {1, 52, 52, 3, 4, 43, 7, true, false, speed},
            {-1, 35, 39, 0, 0, 34, 33, false, false, 0},
            {-1, 0, 0, 0, 0, 104, 104, false, true, 0}};
}

const GeometryCase kCases[] = {
    {"EngOilPress1", RoundDial(0)},
    {"EngOilTemp2", RoundDial(0)},
    {"EngVib1", RoundDial(30)},
    {"EngOilQty2",
     {{-1, 0, 0, 0, 0, 104, 104, false, false, 0},
      {0, 52, 52, 16, 7, 61, 13, true, false, 0},
      {-1, 0, 0, 0, 0, 104, 104, false, true, 0}}},
};

class Hx8Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Hx8Geometry, LayersAsTheRecordsPlaceThem) {
    const GeometryCase& c = GetParam();
    const GaugeHeader* header = Hx8().FindGauge(c.gauge);
    ASSERT_NE(header, nullptr);
    const GaugeGeometry geometry = DescribeGauge(*header, [](uint32_t id) { return Hx8().Bitmap(id); });
    EXPECT_TRUE(geometry.problems.empty());
    EXPECT_EQ(geometry.width, 104);
    EXPECT_EQ(geometry.height, 104);
    ASSERT_EQ(geometry.layers.size(), c.layers.size());
    for (size_t i = 0; i < c.layers.size(); ++i) {
        SCOPED_TRACE(i);
        const GaugeLayer& got = geometry.layers[i];
        const ExpectedLayer& want = c.layers[i];
        EXPECT_EQ(got.needle, want.needle >= 0);
        EXPECT_EQ(got.needleIndex, want.needle);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.offsetX, want.offsetX);
        EXPECT_EQ(got.offsetY, want.offsetY);
        EXPECT_EQ(got.image.width, want.width);
        EXPECT_EQ(got.image.height, want.height);
        EXPECT_EQ(got.smooth, want.smooth);
        EXPECT_EQ(got.additive, want.additive);
        EXPECT_EQ(got.maxDegreesPerSecond, want.maxDegreesPerSecond);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Hx8Geometry, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.gauge); });

// What the flags make of the pixels: the face opaque, the needle's black
// ground transparent, the hub cap's edge partly so.
TEST(Hx8Geometry, TheImageFlagsDecideWhatShows) {
    const GaugeGeometry geometry =
        DescribeGauge(*Hx8().FindGauge("EngOilPress1"), [](uint32_t id) { return Hx8().Bitmap(id); });
    auto alphas = [](const GaugeLayer& layer) {
        std::vector<int> counts(3);  // transparent, partly, opaque
        for (size_t i = 3; i < layer.image.rgba.size(); i += 4) {
            const uint8_t a = layer.image.rgba[i];
            ++counts[a == 0 ? 0 : a == 255 ? 2 : 1];
        }
        return counts;
    };
    const std::vector<int> face = alphas(geometry.layers[0]);
    EXPECT_EQ(face[0] + face[1], 0);
    const std::vector<int> needle = alphas(geometry.layers[2]);
    EXPECT_GT(needle[0], 0);
    EXPECT_GT(needle[2], 0);
    EXPECT_EQ(needle[1], 0) << "black is transparent, every other colour opaque";
    EXPECT_GT(alphas(geometry.layers[3])[1], 0) << "the hub cap's alpha channel is kept";
}

}  // namespace
