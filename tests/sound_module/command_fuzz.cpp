// libFuzzer target: the sound module as the simulator and the other gauges
// drive it, from any bytes.
//
// The module's code is linked in whole (records, lifecycle, commands, sound
// output, configuration, log) over the platform stand-ins and the host's
// calculator-code service; each input starts with the module freshly loaded
// into one of four prepared simulator installations. The input is then read
// as a sequence of steps: item commands (-5..12), master commands (0..5),
// register values (any 32-bit value), SimConnect notices (any event
// identifier and data, and raw messages of any size), the slew variable,
// gauge services in any order (unknown codes included), sound device faults
// (refusals, lost buffers that restore late or never), the main window
// closing, a panel reload and a reload of the whole module. Updates are
// pre-update services followed by 1/18 s of mixing.
//
// After every update: no call reached a buffer of a released device; at
// most 100 WAV files are open; the update slept no more than a second per
// sound played (a buffer that is never restored must not hold the
// simulator); and the handshakes hold, judged by a model of the enable state
// kept from the notices that were delivered: on an enabled update every item
// command 0..8 is taken (its variable back at -1) and the master controller
// is back at 0, on a transition every item variable is -1, and on a disabled
// update nothing is read or written. After every input the module's stop
// routine gives back every file, device and buffer.
#include <control_files.h>
#include <control_mmio.h>
#include <control_simconnect.h>
#include <control_sound.h>
#include <control_window.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "calculator_code.h"
#include "config.h"
#include "lifecycle.h"
#include "log.h"
#include "panel_services.h"
#include "sound_output.h"
#include "standard_routines.h"
#include "tone_wav.h"

extern "C" LinkageRecord<1> Linkage;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kPreUpdate = 6;
// The sounds are short; a few hundred frames an update play them through
// in a few updates, and cost the fuzzer far less than the whole 1/18 s.
constexpr size_t kFramesPerUpdate = 256;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// The bytes of one input, read from the front; zeros once they run out.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t{Byte()} << (8 * i);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// A prepared simulator installation.
struct Folder {
    fs::path executable;
    fs::path soundFolder;
    std::vector<std::string> commandVariables;  // "L:name", items with and without a sound
};

enum FolderKind { kSample, kBare, kCrowded, kNoConfiguration, kFolderKinds };

const char* const kMaster = "L:soundmaster";
const char* const kRegisters[] = {"L:soundvolume", "L:soundpan", "L:soundvolumeout", "L:soundpanout"};
const char* const kSlew = "A:IS SLEW ACTIVE, bool";

// The simulator's state as the module should see it: what the delivered
// notices and the slew variable say.
struct Model {
    bool paused = false;
    bool stopped = false;
    bool soundOff = false;
    bool slewing = false;
    bool previousEnabled = true;
    bool Enabled() const { return !paused && !stopped && !soundOff && !slewing; }
    void Event(uint32_t id, uint32_t data) {
        switch (id) {
            case 0: paused = data == 1; break;
            case 2: stopped = false; break;
            case 3: stopped = true; break;
            case 5: soundOff = data == 0; break;
            default: break;
        }
    }
};

struct Harness {
    fs::path root;
    Folder folders[kFolderKinds];
    PanelServiceState services;
    Model model;
    bool loaded = false;
    // A flight sees few reloads, and each costs as much as a hundred
    // updates: an input gets one of the module and two of the panel (pre-kill
    // and connect-to-window remain free as services).
    int moduleReloadsLeft = 0;
    int panelReloadsLeft = 0;
    std::vector<int16_t> mix = std::vector<int16_t>(2 * kFramesPerUpdate);
};

Harness& harness() {
    static Harness it;
    return it;
}

VariableStore& variables() { return harness().services.calculator.variables; }
GaugeHeader* gauge() { return Linkage.gauges[0]; }

void WriteFile(const fs::path& path, const std::string& bytes) {
    TwPlatformPutMemoryFile(path.c_str(), bytes.data(), bytes.size());
}

Folder MakeFolder(const fs::path& root, FolderKind kind) {
    Folder folder;
    folder.executable = root / "sim" / "fs.exe";
    folder.soundFolder = root / "sim" / "Sound" / "Tarnwick_HX8";
    WriteFile(folder.executable, "");
    const std::string general =
        "[general]\nmastercontroller=SoundMaster\nbuffervolwrite=SoundVolume\nbufferpanwrite=SoundPan\n"
        "buffervolread=SoundVolumeOut\nbufferpanread=SoundPanOut\n";
    std::string items;
    const auto item = [&](const std::string& name, const std::string& file, const std::string& rest = "") {
        items += name + ", " + file + rest + "\n";
        folder.commandVariables.push_back("L:" + name);
    };
    switch (kind) {
        case kSample:
            // Two PCM shapes, a sound the device refuses (no data), and two
            // items on one variable. (Every format's way through the device
            // is the WAV load target's work, a missing file the
            // configuration target's.)
            WriteFile(folder.soundFolder / "mono16.wav", ToneWav({440, 0.05, 22050, 16, 1, 0.5}));
            WriteFile(folder.soundFolder / "horns" / "stereo8.wav", ToneWav({660, 0.03, 11025, 8, 2, 0.5}));
            WriteFile(folder.soundFolder / "empty.wav", WavFile(1, 1, 22050, 16, ""));
            item("Mono", "mono16.wav", ", -600");
            item("Horn", "horns\\stereo8.wav", ", 0");
            item("Empty", "empty.wav");
            item("Mono", "horns\\stereo8.wav", ", -20000");
            WriteFile(folder.soundFolder / "twsound.cfg", general + "\n[sounditems]\n" + items);
            break;
        case kBare:
            // No general settings: no master controller, empty registers.
            WriteFile(folder.soundFolder / "a.wav", ToneWav({500, 0.02, 8000, 8, 1, 0.5}));
            item("A", "a.wav");
            item("B", "a.wav", ", -3000");
            WriteFile(folder.soundFolder / "twsound.cfg", "[sounditems]\n" + items);
            break;
        case kCrowded:
            // More items than sound slots.
            WriteFile(folder.soundFolder / "tick.wav", ToneWav({1000, 0.01, 8000, 16, 1, 0.5}));
            for (int i = 0; i < 105; ++i) item("Item" + std::to_string(i), "tick.wav");
            WriteFile(folder.soundFolder / "twsound.cfg", general + "[sounditems]\n" + items);
            break;
        case kNoConfiguration:
        case kFolderKinds: break;
    }
    return folder;
}

// An input's first byte: the installation (bits 0-1), whether the gauge is
// placed the way the simulator places it before the rest (bit 3), and in
// its high half the two slow cases, one input in sixteen each: the
// installation with more items than slots (100 sounds to load, as much as
// a hundred updates) and the log on (every message opens, appends to and
// closes the file).
constexpr uint8_t kSetupPlaced = 0x08;
constexpr uint8_t kSetupLogOn = 0x10;
constexpr uint8_t kSetupCrowded = 0x20;

FolderKind FolderOf(uint8_t setup) {
    if ((setup & 0xF0) == kSetupCrowded) return kCrowded;
    const int low = setup & 3;
    return low == kCrowded ? kSample : static_cast<FolderKind>(low);
}

// The module as the simulator loads it and unloads it. The module's state
// is plain module-level variables; a fresh load starts them at their
// initial values, which is what the stop routine and these lines give back.
void LoadModule() {
    notPaused = simRunning = notSlewing = soundOn = soundEnabled = previousEnabled = true;
    pathsReady = firstInitDone = firstInitPending = false;
    harness().model = Model{.slewing = harness().model.slewing};
    Linkage.moduleStart();
    harness().loaded = true;
}

void UnloadModule() {
    Linkage.moduleStop();
    ResetConfigurationState();
    harness().loaded = false;
}

// A local variable's value as the module would read it through a
// reference "(L:name, number)" (0 until written). The names are parsed once:
// the same few are read before and after every update. (Hashed: an ordered
// map compares the texts several times a lookup, and the fuzzer traces every
// comparison: hashing made the whole target about a fifth faster.)
std::optional<double> Read(const std::string& reference) {
    static std::unordered_map<std::string, std::optional<VariableName>> parsed;
    auto found = parsed.find(reference);
    if (found == parsed.end()) {
        const bool enclosed = reference.size() >= 2 && reference.front() == '(' && reference.back() == ')';
        found = parsed.emplace(reference, enclosed ? ParseVariableName(std::string_view(reference).substr(1, reference.size() - 2))
                                                   : std::nullopt).first;
    }
    if (!found->second) return std::nullopt;
    const std::optional<VariableValue> value = variables().Find(*found->second);
    return value ? value->value : 0.0;
}

void PreUpdate() {
    Model& model = harness().model;
    const bool enabled = model.Enabled();
    const bool transition = enabled != model.previousEnabled;
    // The module's own item table: which variables it reads.
    std::vector<std::optional<double>> before;
    for (const STsoundItem& item : soundItems) before.push_back(Read(item.lVariable));
    static const std::string masterReference = "(" + std::string(kMaster) + ")";
    const std::optional<double> masterBefore = Read(masterReference);
    const uint64_t sleptBefore = TwPlatformSleptMs();

    gauge()->callback(gauge(), kPreUpdate, 0);
    model.previousEnabled = enabled;
    TwSoundMix(harness().mix.data(), kFramesPerUpdate);

    Check(TwSoundFaultCount() == 0, "no call on a buffer of a released device");
    Check(TwPlatformOpenMmioCount() <= static_cast<int>(kSoundSlots), "at most 100 WAV files open");
    Check(TwPlatformOpenFileCount() <= 1, "no configuration or log file left open");
    // Each play may try to restore its buffer for about a second, no more.
    const uint64_t bound = (soundItems.size() + 1) * kMaxRestorePasses * kRestoreSleepMs;
    Check(TwPlatformSleptMs() - sleptBefore <= bound, "an update holds the simulator only briefly");

    const bool master = !masterController.empty();
    for (size_t i = 0; i < soundItems.size(); ++i) {
        const std::optional<double> after = Read(soundItems[i].lVariable);
        if (transition) {
            Check(after == -1.0, "a transition resets every item");
        } else if (enabled) {
            if (before[i] && *before[i] >= 0 && *before[i] <= 8) Check(after == -1.0, "a command is acknowledged");
        } else {
            Check(after == before[i], "a disabled update touches no item variable");
        }
    }
    if (transition || enabled) {
        if (master) Check(Read(masterController) == 0.0, "the master controller is back at 0");
    } else {
        Check(Read(masterReference) == masterBefore, "a disabled update leaves the master alone");
    }
}

void Service(int32_t code) {
    if (code == kPreUpdate) {
        PreUpdate();
        return;
    }
    gauge()->callback(gauge(), code, 0);
}

void DeviceFault(Input& in) {
    const uint8_t kind = in.Byte() % 9;
    const int count = static_cast<int>(in.Byte() % 4) - 1;  // -1 (always) .. 2
    switch (kind) {
        case 0: TwSoundRefuseCreate(count); break;
        case 1: TwSoundRefuseCooperativeLevel(count); break;
        case 2: TwSoundRefuseProbeBuffer(count); break;
        case 3: TwSoundRefuseFormat(count); break;
        case 4: TwSoundRefuseLock(count); break;
        case 5: TwSoundSplitLock(count); break;
        case 6: {
            TwSoundBufferInfo buffers[8];
            const size_t live = TwSoundListBuffers(buffers, 8);
            const uint8_t pick = in.Byte();
            // A buffer that never comes back is one that outlasts the module's
            // 100 restore passes (two Restore calls each): the module gives up
            // on it, as on one lost for good, but the input does not pay for
            // the same 200 calls again on every later play.
            const int failures = count < 0 ? 2 * kMaxRestorePasses + 50 : count;
            if (live > 0) TwSoundLoseBuffer(buffers[pick % std::min<size_t>(live, 8)].id, failures);
            break;
        }
        case 7: TwSimConnectRefuseOpen(count != 0); break;
        default: {
            static const char* const events[] = {"Pause", "SimStart", "SimStop", "View", "Sound"};
            TwSimConnectRefuseSubscription(events[in.Byte() % 5], count != 0);
            break;
        }
    }
}

void Notice(Input& in) {
    const uint8_t idByte = in.Byte();
    const uint32_t id = idByte < 0xF0 ? idByte % 8 : in.Word();
    const uint8_t dataByte = in.Byte();
    static const uint32_t common[] = {0, 1, 2, 3, 4, 8, 0xFFFFFFFF};
    const uint32_t data = dataByte < 0xF0 ? common[dataByte % 7] : in.Word();
    if (TwSimConnectSendEvent(id, data)) harness().model.Event(id, data);
}

// A message of any size and content; at least the 12-byte head, as the
// simulator never sends less.
void RawMessage(Input& in) {
    const size_t size = 12 + in.Byte() % 29;
    std::vector<uint8_t> message(size);
    for (uint8_t& byte : message) byte = in.Byte() % 8;  // small values: identifiers that mean something
    SimConnectEventMessage event{};
    std::memcpy(&event, message.data(), std::min(size, sizeof event));
    event.head.dwSize = static_cast<DWORD>(size);
    std::memcpy(message.data(), &event, std::min(size, sizeof event));
    if (TwSimConnectSendMessage(message.data(), static_cast<DWORD>(size)) && size >= sizeof event &&
        event.head.dwID == kSimConnectMessageEvent) {
        harness().model.Event(event.uEventID, event.dwData);
    }
}

void Lifecycle(Input& in) {
    Harness& it = harness();
    switch (in.Byte() % 3) {
        case 0:  // the aircraft is loaded again: the module too
            if (it.moduleReloadsLeft == 0) break;
            --it.moduleReloadsLeft;
            UnloadModule();
            LoadModule();
            break;
        case 1: {  // the main window goes (and comes back)
            HWND window = FindWindowA("FS98MAIN", nullptr);
            if (window != nullptr) {
                TwPlatformUnregisterWindow(window);
            } else {
                TwPlatformRegisterWindow("FS98MAIN");
            }
            break;
        }
        default:  // the panel is closed and opened again
            if (it.panelReloadsLeft == 0) break;
            --it.panelReloadsLeft;
            Service(12);
            Service(13);
            for (int32_t code : {0, 1, 2, 3, 14, 4, 5, 8, 9}) Service(code);
            break;
    }
}

void Step(Input& in, const Folder& folder) {
    static const int32_t kServices[] = {6, 6, 6, 4, 14, 12, 0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 13, 15, 99, -1, -6};
    switch (in.Byte() % 12) {
        case 0:
        case 1: {
            const std::string& name = folder.commandVariables.empty()
                                          ? std::string("L:nothing")
                                          : folder.commandVariables[in.Byte() % folder.commandVariables.size()];
            variables().Set(name, static_cast<int>(in.Byte() % 18) - 5);
            break;
        }
        case 2: variables().Set(kMaster, in.Byte() % 6); break;
        case 3: {
            const char* reg = kRegisters[in.Byte() % 4];
            variables().Set(reg, static_cast<int32_t>(in.Word()));
            break;
        }
        case 4: Notice(in); break;
        case 5: RawMessage(in); break;
        case 6: {
            static const int values[] = {0, 1, 2, -1};
            const int value = values[in.Byte() % 4];
            variables().Set(kSlew, value);
            harness().model.slewing = value != 0;
            break;
        }
        case 7: Service(kServices[in.Byte() % (sizeof kServices / sizeof kServices[0])]); break;
        case 8:
        case 9: Service(kPreUpdate); break;
        case 10: DeviceFault(in); break;
        default: Lifecycle(in); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Harness& it = harness();
    // The installations live in memory: the disk's path lookups would take
    // a good part of every module load.
    TwPlatformUseMemoryFiles(TRUE);
    it.root = "/fuzz";
    for (int kind = 0; kind < kFolderKinds; ++kind) {
        it.folders[kind] = MakeFolder(it.root / std::to_string(kind), static_cast<FolderKind>(kind));
    }
    it.services.calculator.keepLog = false;
    SetPanelServiceState(&it.services);
    ImportTable.panelServices = HostPanelServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& it = harness();
    Input in(data, size);
    const uint8_t setup = in.Byte();
    const Folder& folder = it.folders[FolderOf(setup)];
    const std::string log = (folder.soundFolder / "logfile.txt").string();
    if ((setup & 0xF0) == kSetupLogOn) {
        TwPlatformPutMemoryFile(log.c_str(), "", 0);
    } else {
        TwPlatformRemoveMemoryFile(log.c_str());
    }

    TwSoundReset();
    TwSimConnectReset();
    TwPlatformResetWindowsAndTimers();
    TwPlatformRegisterWindow("FS98MAIN");
    TwPlatformSetExecutablePath(folder.executable.c_str());
    variables().Clear();
    it.model = Model{};
    it.moduleReloadsLeft = 1;
    it.panelReloadsLeft = 2;
    LoadModule();
    if ((setup & kSetupPlaced) != 0) {
        for (int32_t code : {0, 1, 2, 3, 14, 4, 5, 8, 9}) Service(code);
    }

    while (!in.done()) Step(in, folder);

    UnloadModule();
    Check(TwSoundFaultCount() == 0, "no call on a buffer of a released device");
    Check(TwSoundLiveBuffers() == 0 && TwSoundLiveDevices() == 0, "the stop routine releases every buffer and device");
    Check(TwPlatformOpenMmioCount() == 0 && TwPlatformOpenFileCount() == 0, "the stop routine closes every file");
    // Everything the input made goes, so that what stays allocated is a leak.
    variables().Clear();
    TwSoundReset();
    TwSimConnectReset();
    TwPlatformResetWindowsAndTimers();
    return 0;
}
