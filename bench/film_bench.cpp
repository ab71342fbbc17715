// `twsim run` on the example engine start (examples/scenarios/startup.toml,
// 40 s of simulated time), as a builder runs it: with the panel's film at
// the default 18 frames a second and twice the gauges' size, and without a
// film. The run writes every output into a temporary folder.
//
// The figure is the CPU time of the run itself, on this thread: the
// session, the drawing and handing the frames to the encoder. The encoder
// (ffmpeg, when it is installed) is a program of its own on other cores;
// its CPU time is given beside it as a counter (encoder_cpu_s), and
// x_real_time is the simulated time over the run's own CPU time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "run.h"

namespace {

namespace fs = std::filesystem;

constexpr double kScenarioSeconds = 40.0;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_StartupRun(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const fs::path out = fs::temp_directory_path() / ("film-bench-" + std::to_string(fps));
    RunOptions options;
    options.scenario = TW_EXAMPLES_DIR "/scenarios/startup.toml";
    options.out = out.string();
    options.fps = fps;
    double runCpu = 0.0, encoderCpu = 0.0;
    for (auto _ : state) {
        std::ostringstream summary, errors;
        const double cpu = ThreadCpuSeconds();
        const double children = ChildrenCpuSeconds();
        const int code = RunScenario(options, summary, errors);
        runCpu += ThreadCpuSeconds() - cpu;
        encoderCpu += ChildrenCpuSeconds() - children;
        if (code != 0) {
            state.SkipWithError(("twsim run exited " + std::to_string(code) + ": " + errors.str()).c_str());
            break;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    if (runs > 0 && runCpu > 0) {
        state.counters["x_real_time"] = kScenarioSeconds * runs / runCpu;
        state.counters["encoder_cpu_s"] = encoderCpu / runs;
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
}
BENCHMARK(BM_StartupRun)->ArgName("fps")->Arg(18)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
