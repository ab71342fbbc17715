// libFuzzer target: any bytes as twsound.cfg, read by ReadConfigFile in a
// simulator installation whose sound folder holds a few WAV files (the
// file stand-ins answer whether an item's file exists) and logfile.txt.
//
// What the rest of the module relies on, for any file: at most 100 items;
// every variable text well formed, "(L:" + a lower-case ASCII name + ",
// number)"; every item's WAV path inside the sound folder; volumes within
// -10000..0; every stored item's variable written -1. And the reading the
// configuration checker makes (with diagnostics) gives the very same result.
#include <control_files.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "calculator_code.h"
#include "config.h"
#include "log.h"
#include "panel_services.h"
#include "standard_routines.h"

ImportTableRecord ImportTable = {kPanelServicesId, nullptr, 0, nullptr};
GaugeHeader** const moduleGaugeTable = nullptr;

namespace {

namespace fs = std::filesystem;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

struct Installation {
    fs::path root;
    fs::path soundFolder;
    PanelServiceState services;
};

Installation& installation() {
    static Installation it;
    return it;
}

struct Reading {
    bool read = false;
    std::string settings[5];
    std::vector<STsoundItem> items;
    std::string soundFolder;
};

bool SameItem(const STsoundItem& a, const STsoundItem& b) {
    return a.wavFile == b.wavFile && a.lVariable == b.lVariable && a.command == b.command &&
           a.defaultVolume == b.defaultVolume && a.savedVolume == b.savedVolume;
}

bool operator==(const Reading& a, const Reading& b) {
    for (int i = 0; i < 5; ++i) {
        if (a.settings[i] != b.settings[i]) return false;
    }
    return a.read == b.read && a.soundFolder == b.soundFolder &&
           std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(), SameItem);
}

// One reading as the module makes it at its first initialisation; with the
// log off, logfile.txt is held locked while the module looks for it.
Reading ReadOnce(ConfigDiagnostics* diagnostics, bool log) {
    ResetConfigurationState();
    installation().services.calculator.variables.Clear();
    const std::string logFile = (installation().soundFolder / "logfile.txt").string();
    TwPlatformLockFile(logFile.c_str(), !log);
    SetUpFiles();
    TwPlatformLockFile(logFile.c_str(), FALSE);
    configDiagnostics = diagnostics;
    Reading reading;
    reading.read = ReadConfigFile(configPath);
    configDiagnostics = nullptr;
    reading.settings[0] = masterController;
    reading.settings[1] = bufferVolRead;
    reading.settings[2] = bufferPanRead;
    reading.settings[3] = bufferVolWrite;
    reading.settings[4] = bufferPanWrite;
    reading.items = soundItems;
    reading.soundFolder = soundFolder;
    return reading;
}

// "(L:" + name + ", number)": the name ASCII without NUL, no upper case.
bool WellFormed(const std::string& text, bool itemName) {
    static const std::string head = "(L:";
    static const std::string tail = ", number)";
    if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string name = text.substr(head.size(), text.size() - head.size() - tail.size());
    for (char c : name) {
        if (static_cast<signed char>(c) <= 0 || (c >= 'A' && c <= 'Z')) return false;
    }
    if (!itemName) return true;
    // An item's name is a token: trimmed, never empty.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !name.empty() && !blank(name.front()) && !blank(name.back());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Installation& it = installation();
    // The installation lives in memory: the disk's path lookups would take
    // most of the time.
    TwPlatformUseMemoryFiles(TRUE);
    it.root = "/sim";
    it.soundFolder = it.root / "Sound" / "Tarnwick_HX8";
    // Only whether they open matters to the reader.
    for (const char* name : {"a.wav", "b.wav", "apu_start.wav", "apu_run.wav", "chime.wav", "horns/gear_horn.wav",
                             "logfile.txt"}) {
        TwPlatformPutMemoryFile((it.soundFolder / name).c_str(), "x", 1);
    }
    TwPlatformSetExecutablePath((it.root / "fs.exe").c_str());
    it.services.calculator.keepLog = false;
    SetPanelServiceState(&it.services);
    ImportTable.panelServices = HostPanelServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Installation& it = installation();
    TwPlatformPutMemoryFile((it.soundFolder / "twsound.cfg").c_str(), data, size);
    TwPlatformPutMemoryFile((it.soundFolder / "logfile.txt").c_str(), "", 0);

    // The checker's reading, then the module's with its log (writing the log
    // twice would only double the time).
    ConfigDiagnostics diagnostics;
    const Reading withDiagnostics = ReadOnce(&diagnostics, false);
    const Reading reading = ReadOnce(nullptr, true);
    Check(reading == withDiagnostics, "the checker's reading is the module's");
    Check(logEnabled, "logfile.txt switched the log on");

    Check(reading.read, "the file was read");
    Check(reading.items.size() <= kMaxSoundItems, "at most 100 items");
    for (const std::string& setting : reading.settings) {
        Check(setting.empty() || WellFormed(setting, false), "a setting's variable text");
    }
    const std::string folder = reading.soundFolder + "\\";
    for (const STsoundItem& item : reading.items) {
        Check(WellFormed(item.lVariable, true), "an item's variable text");
        Check(item.wavFile.size() > folder.size() && item.wavFile.compare(0, folder.size(), folder) == 0,
              "an item's WAV file lies in the sound folder");
        for (char c : item.wavFile) Check(static_cast<signed char>(c) > 0, "a WAV path of ASCII");
        Check(item.command == -1, "no command pending");
        Check(item.defaultVolume >= -10000 && item.defaultVolume <= 0, "the default volume in range");
        Check(item.savedVolume == item.defaultVolume, "the saved volume starts at the default");
        // Every item's variable was set to -1 (a name the host cannot take
        // reads nothing).
        const auto value = EvaluateRead(it.services.calculator.variables, item.lVariable);
        Check(!value || *value == -1, "the item's variable holds -1");
    }

    size_t stored = 0;
    for (const ConfigLineReport& report : diagnostics.reports) {
        Check(report.index < diagnostics.lines.size(), "a report names a line that was read");
        if (report.use == ConfigLineUse::ItemStored) ++stored;
    }
    Check(stored == reading.items.size(), "the checker sees every stored item");
    Check(diagnostics.rawLines.size() == diagnostics.lines.size(), "every line read is normalised");

    // Everything the input made goes, so that what stays allocated is a leak.
    ResetConfigurationState();
    it.services.calculator.variables.Clear();
    return 0;
}
