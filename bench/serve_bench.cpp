// What `twsim serve` does for a gauge: after every update, the needles'
// angles for the page (which draws the gauge itself); once for each
// placing, the gauge's shape with its images. Against the update itself,
// and against what it did before the page drew the gauges: draw the gauge
// at twice its size with the host's renderer and encode the PNG picture,
// whenever a needle moved (what twsim run's film still draws, without the
// PNG).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "live_gauges.h"
#include "render.h"
#include "sim.h"

namespace {

struct Instruments {
    Sim sim;
    PlacedGauge* gauge = nullptr;
    Instruments() {
        LoadedModule* module = sim.LoadModule(TW_HX8_PATH);
        if (module == nullptr) std::abort();
        gauge = sim.PlaceGauge(module, "EngOilPress1");
        sim.variables().Set("A:Eng Oil Pressure:1,psi", 60);
        sim.Update();
    }
    RenderedGauge Draw(double scale) const {
        return RenderGauge(
            *gauge->header, [&](uint32_t id) { return gauge->module->Bitmap(id); },
            [&](const ElementHeader* element) { return gauge->AngleOf(element); }, scale);
    }
};

void BM_GaugeUpdate(benchmark::State& state) {
    Instruments panel;
    for (auto _ : state) panel.sim.Update();
}
BENCHMARK(BM_GaugeUpdate);

void BM_GaugeNeedles(benchmark::State& state) {
    Instruments panel;
    for (auto _ : state) benchmark::DoNotOptimize(JsonText(LiveGauges::Needles(*panel.gauge)));
}
BENCHMARK(BM_GaugeNeedles);

void BM_GaugeShape(benchmark::State& state) {
    Instruments panel;
    for (auto _ : state) {
        LiveGauges gauges;  // a page's first look: the shape and every image
        gauges.Refresh({panel.gauge});
        benchmark::DoNotOptimize(gauges.shapes());
    }
}
BENCHMARK(BM_GaugeShape)->Unit(benchmark::kMillisecond);

void BM_GaugeDraw(benchmark::State& state) {
    Instruments panel;
    for (auto _ : state) benchmark::DoNotOptimize(panel.Draw(2.0));
}
BENCHMARK(BM_GaugeDraw)->Unit(benchmark::kMillisecond);

void BM_GaugePicture(benchmark::State& state) {
    Instruments panel;
    std::string png;
    for (auto _ : state) {
        if (!EncodePng(panel.Draw(2.0), &png)) std::abort();
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_GaugePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
