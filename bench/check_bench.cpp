// The configuration checker (`twsim check`) on a large sound folder, against
// the module's own ReadConfigFile on the same file: what the check adds to
// the reading it is built on, and whether either grows faster than the file.
//
// The folder: twsound.cfg with a [general] section and N item lines. Eight
// WAV files are present and nine lines in ten name one of them; every tenth
// line names a file of its own that is missing (a folder whose author forgot
// to copy some files). Items beyond the 100th have no sound slot and are not
// stored, but every line is still read, its variable reset and its file
// looked for.
//
// The module's reading gets a calculator-code service that does nothing, so
// it is the module's own work; the check hands the reader its own service,
// which records the texts, and that is part of what the check costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "check.h"
#include "config.h"
#include "ratios.h"
#include "standard_routines.h"

// The frame linked with the sound module's code expects the symbols a module
// defines.
ImportTableRecord ImportTable = {kPanelServicesId, nullptr, 0, nullptr};
GaugeHeader** const moduleGaugeTable = nullptr;

namespace {

constexpr int kSharedWaves = 8;
constexpr int kMissingEvery = 10;

struct Folder {
    std::filesystem::path path;
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string Wav(uint32_t dataBytes) {
    std::string wav = "RIFF";
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>(value >> (8 * i));
    };
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    for (auto [v, n] : {std::pair{1u, 2}, {1u, 2}, {22050u, 4}, {44100u, 4}, {2u, 2}, {16u, 2}}) put(v, n);
    wav += "data";
    put(dataBytes, 4);
    for (uint32_t i = 0; i < dataBytes; ++i) wav += static_cast<char>(i * 37);
    return wav;
}

// One folder per size, made on first use and removed at exit.
const Folder& FolderWithLines(int lines) {
    static std::map<int, std::unique_ptr<Folder>> folders;
    std::unique_ptr<Folder>& folder = folders[lines];
    if (folder) return *folder;
    folder = std::make_unique<Folder>();
    folder->path = std::filesystem::temp_directory_path() /
                   ("tw_check_bench_" + std::to_string(::getpid())) / std::to_string(lines);
    std::filesystem::create_directories(folder->path);
    const std::string wav = Wav(22050);  // half a second
    for (int k = 0; k < kSharedWaves; ++k) {
        std::ofstream(folder->path / ("shared" + std::to_string(k) + ".wav"), std::ios::binary) << wav;
    }
    std::string config = "[general]\nmastercontroller=Master\nbuffervolwrite=VolW\nbufferpanwrite=PanW\n\n[sounditems]\n";
    for (int i = 0; i < lines; ++i) {
        config += "item" + std::to_string(i) + ", ";
        config += i % kMissingEvery == kMissingEvery - 1 ? "extra\\m" + std::to_string(i) + ".wav"
                                                         : "shared" + std::to_string(i % kSharedWaves) + ".wav";
        config += ", -" + std::to_string(i % 7 * 300) + "\n";
    }
    std::ofstream(folder->path / "twsound.cfg", std::ios::binary) << config;
    return *folder;
}

int32_t FSAPI IgnoreCode(const char*, double*, int32_t*, const char**) { return 1; }

void BM_Check(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string folder = FolderWithLines(lines).path.string();
    for (auto _ : state) {
        CheckReport report = RunCheck(folder);
        if (report.items.size() != kMaxSoundItems) {
            state.SkipWithError("the check did not find 100 items");
            return;
        }
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

void BM_ReadConfigFile(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string folder = FolderWithLines(lines).path.string();
    PanelServices services{};
    services.executeCalculatorCode = IgnoreCode;
    ImportTable.panelServices = &services;
    for (auto _ : state) {
        // What the module does on its first pre-initialise, with the folder
        // SetUpFiles would have found.
        ResetConfigurationState();
        soundFolder = folder;
        if (!ReadConfigFile(JoinPath(soundFolder, "twsound.cfg")) || soundItems.size() != kMaxSoundItems) {
            state.SkipWithError("ReadConfigFile did not store 100 items");
            break;
        }
        benchmark::DoNotOptimize(soundItems.data());
    }
    ResetConfigurationState();
    ImportTable.panelServices = nullptr;
    state.SetItemsProcessed(state.iterations() * lines);
}

constexpr int kSizes[] = {1000, 10000, 100000};

}  // namespace

int main(int argc, char** argv) {
    std::vector<RatioReporter::Pair> pairs;
    for (int lines : kSizes) {
        benchmark::RegisterBenchmark("BM_Check", BM_Check)->Arg(lines)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ReadConfigFile", BM_ReadConfigFile)->Arg(lines)->Unit(benchmark::kMillisecond);
        pairs.push_back({"BM_Check/" + std::to_string(lines), "BM_ReadConfigFile/" + std::to_string(lines), 0.0});
    }
    const int result = RunWithRatios(argc, argv, std::move(pairs));
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("tw_check_bench_" + std::to_string(::getpid())),
                                ignored);
    return result;
}
