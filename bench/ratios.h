// A console reporter that also prints, after the usual table, the ratio of
// pairs of benchmarks: the figures our goals are stated in ("the callback
// at most 1.3 times the direct reads"). It reports; it does not judge a run
// as failed.
//
// Each benchmark's figure is its CPU time per iteration: the median of the
// repetitions when there are several (--benchmark_repetitions), else the one
// run. CPU time rather than wall time, so that a neighbour's build on the
// same cores disturbs the ratio less.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string numerator;
        std::string denominator;
        double goal = 0.0;  // at most this; 0 for no goal
    };

    // Colour only on a terminal, as the library's own reporter does.
    explicit RatioReporter(std::vector<Pair> pairs)
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            Figures& figures = figures_[Key(run)];
            const double ns = run.GetAdjustedCPUTime() * Nanoseconds(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") figures.median = ns;
            } else {
                figures.runs.push_back(ns);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << "\nratios (CPU time per iteration)\n";
        for (const Pair& pair : pairs_) {
            const double numerator = Figure(pair.numerator);
            const double denominator = Figure(pair.denominator);
            if (numerator <= 0 || denominator <= 0) {
                out << "  " << pair.numerator << " / " << pair.denominator << ": not run\n";
                continue;
            }
            char line[512];
            const double ratio = numerator / denominator;
            std::snprintf(line, sizeof line, "  %-40s %12.1f ns / %12.1f ns = %6.3f", (pair.numerator + " / " + pair.denominator).c_str(),
                          numerator, denominator, ratio);
            out << line;
            if (pair.goal > 0) {
                std::snprintf(line, sizeof line, "  (goal <= %.2f: %s)", pair.goal, ratio <= pair.goal ? "met" : "NOT MET");
                out << line;
            }
            out << '\n';
        }
    }

private:
    struct Figures {
        double median = 0.0;
        std::vector<double> runs;
    };

    static std::string Key(const Run& run) {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }

    static double Nanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1.0;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kSecond: return 1e9;
        }
        return 1.0;
    }

    double Figure(const std::string& name) const {
        const auto found = figures_.find(name);
        if (found == figures_.end()) return 0.0;
        if (found->second.median > 0) return found->second.median;
        std::vector<double> runs = found->second.runs;
        if (runs.empty()) return 0.0;
        std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
        return runs[runs.size() / 2];
    }

    std::vector<Pair> pairs_;
    std::map<std::string, Figures> figures_;
};

// BENCHMARK_MAIN with the ratio reporter for the console.
inline int RunWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
