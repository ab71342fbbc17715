// twpreview: draws every gauge of a module at a few needle values, as PNGs.
//
//   twpreview <module> <output folder> [--scale N]
//
// For each gauge, <name>-<value>.png at values spread over its dial (the
// needle set straight to the scale point of the value, as the simulator shows
// a settled needle), and panel.png with all gauges at mid-scale, laid out as
// twsim run's panel (panel_picture.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "module.h"
#include "needle_geometry.h"
#include "records.h"
#include "panel_picture.h"
#include "render.h"

namespace {

void Usage() { std::fprintf(stderr, "usage: twpreview <module> <output folder> [--scale N]\n"); }

// Values at 5 %, 50 % and 95 % of the span of the gauge's first needle's scale.
std::vector<double> PreviewValues(const GaugeHeader& gauge) {
    const std::vector<NeedleElement*> needles = NeedleElements(gauge);
    if (needles.empty() || needles.front()->scale == nullptr || needles.front()->scaleCount == 0) return {0};
    const NeedleElement& n = *needles.front();
    const double lo = n.scale[0].value, hi = n.scale[n.scaleCount - 1].value;
    std::vector<double> values;
    for (double f : {0.05, 0.5, 0.95}) values.push_back(std::round((lo + f * (hi - lo)) * 100) / 100);
    return values;
}

std::string Format(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The gauge with every needle set straight to the scale point of `value`.
const GaugePicture& Draw(PanelPicture& picture, size_t place, const LoadedModule& module, const GaugeHeader& gauge,
                         double value) {
    const GaugeSource source{&gauge, [&](uint32_t id) { return module.Bitmap(id); }, place + 1};
    std::vector<std::optional<double>> angles;
    for (const NeedleElement* needle : NeedleElements(gauge)) angles.push_back(NeedleAngleForValue(*needle, value));
    return picture.Gauge(place, source, angles, [value](const ElementHeader* element) -> std::optional<double> {
        return NeedleAngleForValue(*reinterpret_cast<const NeedleElement*>(element), value);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        Usage();
        return 2;
    }
    double scale = 3.0;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc) {
            scale = std::atof(argv[++i]);
            if (!(scale > 0 && scale <= 16)) {
                std::fprintf(stderr, "twpreview: scale must lie between 0 and 16\n");
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }
    std::string error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(argv[1], &error);
    if (!module) {
        std::fprintf(stderr, "twpreview: %s\n", error.c_str());
        return 1;
    }
    if (!module->HasBitmapTable()) {
        std::fprintf(stderr, "twpreview: %s carries no bitmap table\n", argv[1]);
        return 1;
    }
    const std::string outDir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);

    const std::vector<GaugeHeader*> gauges = module->Gauges();
    PanelPicture picture(scale);
    int failures = 0;
    for (size_t g = 0; g < gauges.size(); ++g) {
        const std::string name = gauges[g]->name ? gauges[g]->name : "gauge";
        for (double value : PreviewValues(*gauges[g])) {
            const GaugePicture& drawn = Draw(picture, g, *module, *gauges[g], value);
            for (const std::string& problem : drawn.problems) {
                std::fprintf(stderr, "twpreview: %s: %s\n", name.c_str(), problem.c_str());
            }
            const RenderedGauge image = ImageOfSurface(drawn.surface);
            const std::string path = outDir + "/" + name + "-" + Format(value) + ".png";
            if (drawn.surface == nullptr || !WritePng(image, path, &error)) {
                std::fprintf(stderr, "twpreview: %s\n", drawn.surface == nullptr ? (path + ": nothing to draw").c_str()
                                                                               : error.c_str());
                ++failures;
            }
        }
    }

    // All of them at mid-scale, laid out as the panel is.
    std::vector<const GaugePicture*> middles;
    for (size_t g = 0; g < gauges.size(); ++g) {
        const std::vector<double> values = PreviewValues(*gauges[g]);
        middles.push_back(&Draw(picture, g, *module, *gauges[g], values[values.size() / 2]));
    }
    const PanelFrame sheet = picture.Lay(middles, nullptr);
    if (!middles.empty() && !WritePng(ImageOfFrame(sheet), outDir + "/panel.png", &error)) {
        std::fprintf(stderr, "twpreview: %s\n", error.c_str());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
