// The engine instruments' needle value callbacks, which the simulator calls
// on every update of every gauge: each of the eight, found through its
// gauge's records in tw_hx8.so loaded by the host, against the same
// calculator-code reads made directly with prepared texts.
//
// Both sides call the very same slot 69 of the panel-services table, so the
// difference is exactly what the module adds around the evaluator: the
// callback, formatting the text, and the frame's variable access. (Calling
// ExecuteCalculatorCode on the store would leave out the slot's own work,
// its log and watch checks, and charge that to the module.)
//
// Heap allocations are counted while the loop runs. The module gets a copy
// of the host's table whose slot 69 marks "inside the evaluator" around the
// host's function; the direct reads call the same copy. An allocation
// outside that mark is the module's (or, for the direct reads, the loop's
// own): it must be 0. Counting is at malloc (glibc's __libc_* underneath),
// which operator new reaches too, so a C library call that allocates would
// also show. Paired/<gauge> runs both in alternation and gives their ratio
// as a counter: steadier than the two separate figures when others share
// the cores. The variables are set to values from a running engine, and the
// test variables rest at 1, so no test timer starts.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ratios.h"
#include "records.h"
#include "sim.h"

// Allocation counting is left out under the sanitizers, whose own allocator
// must see every call.
#if defined(__SANITIZE_ADDRESS__)
#define TW_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef TW_COUNT_ALLOCATIONS
#define TW_COUNT_ALLOCATIONS 1
#endif

namespace {

thread_local bool counting = false;
thread_local bool insideEvaluator = false;
thread_local uint64_t moduleAllocations = 0;
thread_local uint64_t evaluatorAllocations = 0;

[[maybe_unused]] void CountAllocation() {
    if (!counting) return;
    if (insideEvaluator) {
        ++evaluatorAllocations;
    } else {
        ++moduleAllocations;
    }
}

}  // namespace

#if TW_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    CountAllocation();
    return __libc_realloc(pointer, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    CountAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return 12;  // ENOMEM
    *out = pointer;
    return 0;
}
}  // extern "C"
#endif

namespace {

struct Instrument {
    const char* gauge;
    // The texts the callback sends, in order, built once.
    std::vector<std::string> texts;
};

const std::vector<Instrument>& Instruments() {
    static const std::vector<Instrument> instruments = {
        {"EngOilPress1", {"(A:Eng Oil Pressure:1,psi)"}},
        {"EngOilPress2", {"(A:Eng Oil Pressure:2,psi)"}},
        {"EngOilTemp1", {"(A:General Eng1 Oil Temperature,Celsius)"}},
        {"EngOilTemp2", {"(A:General Eng2 Oil Temperature,Celsius)"}},
        {"EngOilQty1", {"(A:Eng Oil Quantity:1,percent)", "(L:Eng Oil Qty Test,number)", "(L:GaugeBump,number)"}},
        {"EngOilQty2", {"(A:Eng Oil Quantity:2,percent)", "(L:Eng Oil Qty Test,number)", "(L:GaugeBump,number)"}},
        {"EngVib1", {"(A:Turb Eng Vibration:1,number)", "(L:Engine Vibration Test,number)"}},
        {"EngVib2", {"(A:Turb Eng Vibration:2,number)"}},
    };
    return instruments;
}

ExecuteCalculatorCodeFn hostExecute = nullptr;

int32_t FSAPI MarkedExecute(const char* code, double* doubleResult, int32_t* intResult, const char** textResult) {
    insideEvaluator = true;
    const int32_t result = hostExecute(code, doubleResult, intResult, textResult);
    insideEvaluator = false;
    return result;
}

// tw_hx8 loaded, its eight gauges placed, a running engine's values set.
struct Panel {
    PanelServices marked{};  // outlives the Sim, which calls the module's kill routines through it
    Sim sim;
    std::vector<NeedleElement*> needles;  // one per instrument, in table order
    std::string error;

    Panel() {
        for (const auto& [name, value] : {std::pair{"A:Eng Oil Pressure:1,psi", 62.0},
                                          {"A:Eng Oil Pressure:2,psi", 58.5},
                                          {"A:General Eng1 Oil Temperature,Celsius", 86.0},
                                          {"A:General Eng2 Oil Temperature,Celsius", 88.5},
                                          {"A:Eng Oil Quantity:1,percent", 82.0},
                                          {"A:Eng Oil Quantity:2,percent", 79.0},
                                          {"A:Turb Eng Vibration:1,number", 0.8},
                                          {"A:Turb Eng Vibration:2,number", 0.9},
                                          {"L:Eng Oil Qty Test,number", 1.0},
                                          {"L:Engine Vibration Test,number", 1.0},
                                          {"L:GaugeBump,number", 0.0}}) {
            sim.variables().Set(name, value);
        }
        LoadedModule* module = sim.LoadModule(TW_HX8_PATH, &error);
        if (module == nullptr) return;
        hostExecute = sim.services()->executeCalculatorCode;
        marked = *sim.services();
        marked.executeCalculatorCode = MarkedExecute;
        module->importTable()->panelServices = &marked;

        for (const Instrument& instrument : Instruments()) {
            PlacedGauge* gauge = sim.PlaceGauge(module, instrument.gauge);
            if (gauge == nullptr) {
                error = std::string("tw_hx8 has no gauge ") + instrument.gauge;
                return;
            }
            // Every needle of a gauge (the dials' shadow and needle) has the
            // same callback; the simulator calls it once for each.
            const std::vector<NeedleElement*> found = NeedleElements(*gauge->header);
            if (found.empty() || found.front()->valueCallback == nullptr) {
                error = std::string(instrument.gauge) + " has no needle callback";
                return;
            }
            needles.push_back(found.front());
        }

        // The texts above must be the ones the callbacks send: one call each,
        // with the log on (which also gets any first-call work out of the way).
        sim.KeepCodeLog(true);
        for (size_t i = 0; i < needles.size(); ++i) {
            sim.ClearCodeLog();
            needles[i]->valueCallback(needles[i]);
            if (sim.codeLog() != Instruments()[i].texts) {
                error = std::string(Instruments()[i].gauge) + " sends other texts than the benchmark reads:";
                for (const std::string& text : sim.codeLog()) error += " " + text;
                return;
            }
        }
        sim.ClearCodeLog();
        sim.KeepCodeLog(false);
    }
};

Panel* panel = nullptr;

void StartCounting() {
    moduleAllocations = 0;
    evaluatorAllocations = 0;
    counting = true;
}

void ReportAllocations(benchmark::State& state) {
    counting = false;
    if (!TW_COUNT_ALLOCATIONS) return;
    state.counters["module_allocs"] =
        benchmark::Counter(static_cast<double>(moduleAllocations), benchmark::Counter::kAvgIterations);
    state.counters["evaluator_allocs"] =
        benchmark::Counter(static_cast<double>(evaluatorAllocations), benchmark::Counter::kAvgIterations);
}

void Callback(benchmark::State& state, size_t instrument) {
    NeedleElement* needle = panel->needles[instrument];
    const NeedleValueCallback callback = needle->valueCallback;
    StartCounting();
    for (auto _ : state) benchmark::DoNotOptimize(callback(needle));
    ReportAllocations(state);
}

// The same reads as GetVarNumber makes them: the double result only.
void DirectReads(benchmark::State& state, size_t instrument) {
    const std::vector<std::string>& texts = Instruments()[instrument].texts;
    const ExecuteCalculatorCodeFn execute = panel->marked.executeCalculatorCode;
    StartCounting();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            double value = 0.0;
            execute(text.c_str(), &value, nullptr, nullptr);
            benchmark::DoNotOptimize(value);
        }
    }
    ReportAllocations(state);
}

uint64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The callback and its direct reads in alternation, so that what others do
// on the same cores falls on both alike: every iteration times a block of
// callback calls and a block of the same reads, by this thread's CPU clock,
// in an order that swaps from one iteration to the next. The counters are
// the CPU time per call of each and their ratio, the figure to quote on a
// shared machine.
void Paired(benchmark::State& state, size_t instrument) {
    constexpr int kBlock = 256;  // long enough that reading the clock is lost in it
    NeedleElement* needle = panel->needles[instrument];
    const NeedleValueCallback callback = needle->valueCallback;
    const std::vector<std::string>& texts = Instruments()[instrument].texts;
    const ExecuteCalculatorCodeFn execute = panel->marked.executeCalculatorCode;
    uint64_t callbackNs = 0;
    uint64_t directNs = 0;
    bool callbackFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool callbackTurn = (turn == 0) == callbackFirst;
            const uint64_t start = ThreadCpuNs();
            if (callbackTurn) {
                for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(callback(needle));
            } else {
                for (int i = 0; i < kBlock; ++i) {
                    for (const std::string& text : texts) {
                        double value = 0.0;
                        execute(text.c_str(), &value, nullptr, nullptr);
                        benchmark::DoNotOptimize(value);
                    }
                }
            }
            (callbackTurn ? callbackNs : directNs) += ThreadCpuNs() - start;
        }
        callbackFirst = !callbackFirst;
    }
    const double calls = static_cast<double>(state.iterations()) * kBlock;
    state.counters["callback_ns"] = static_cast<double>(callbackNs) / calls;
    state.counters["direct_ns"] = static_cast<double>(directNs) / calls;
    state.counters["ratio"] = directNs > 0 ? static_cast<double>(callbackNs) / static_cast<double>(directNs) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    Panel instruments;
    if (!instruments.error.empty()) {
        std::fprintf(stderr, "needle_bench: %s\n", instruments.error.c_str());
        return 1;
    }
    panel = &instruments;

    std::vector<RatioReporter::Pair> pairs;
    for (size_t i = 0; i < Instruments().size(); ++i) {
        const std::string gauge = Instruments()[i].gauge;
        benchmark::RegisterBenchmark(("Callback/" + gauge).c_str(), Callback, i);
        benchmark::RegisterBenchmark(("DirectReads/" + gauge).c_str(), DirectReads, i);
        benchmark::RegisterBenchmark(("Paired/" + gauge).c_str(), Paired, i);
        pairs.push_back({"Callback/" + gauge, "DirectReads/" + gauge, 1.3});
    }
    return RunWithRatios(argc, argv, std::move(pairs));
}
