// A soak run of the sound module: tw_sound.so in the substitute host for a
// long stretch of simulated time (24 hours unless told otherwise) under
// random commands and simulator notices, seeded and reproducible.
//
// Every update is checked against a model of the command handshake: on an
// enabled update every item command 0..8 is taken and -1 written back, the
// master controller goes back to 0 (a "stop all" resets every item), other
// values stay; a change of the enable state resets every item and the
// master; while disabled nothing changes. A call on a buffer of a released
// device ends the run at once. At the end the module is unloaded and every
// file, descriptor, device and buffer it held must be back to what it was
// before it was loaded, and over the second half of the run the heap may
// not have grown by more than the stand-in's own records of what it made.
//
//   sound_soak [--seed N] [--hours H | --minutes M | --seconds S] [--no-log] [--quiet]
//
// The log is on (logfile.txt in the folder), emptied every simulated
// minute: every message opens and closes the file, the module's most
// frequent file handling, and a descriptor lost there is what a long run
// must show. Once an hour the minute's log is read back whole. It costs the
// run about three times the time (24 hours in about half a minute here);
// --no-log leaves it off.
//
// Exit status 0 when everything held, 1 when something did not (the seed
// and the update are printed: the same seed fails at the same update), 2
// for a bad command line.
#include <control_files.h>
#include <control_mmio.h>
#include <control_simconnect.h>
#include <control_sound.h>
#include <control_window.h>
#include <malloc.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sound_cases.h"
#include "sound_host.h"
#include "sound_log.h"
#include "tone_wav.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of live allocations (gcc ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define TW_SOAK_ASAN 1
#else
#define TW_SOAK_ASAN 0
#endif

namespace {

struct Options {
    uint64_t seed = 1;
    double seconds = 24.0 * 3600.0;
    bool log = true;
    bool quiet = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](double& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            out = std::strtod(argv[++i], &end);
            return end != argv[i] && *end == '\0' && out > 0.0;
        };
        double value = 0.0;
        if (arg == "--seed" && i + 1 < argc) {
            char* end = nullptr;
            options.seed = std::strtoull(argv[++i], &end, 0);
            if (*end != '\0') return false;
        } else if (arg == "--hours" && number(value)) {
            options.seconds = value * 3600.0;
        } else if (arg == "--minutes" && number(value)) {
            options.seconds = value * 60.0;
        } else if (arg == "--seconds" && number(value)) {
            options.seconds = value;
        } else if (arg == "--no-log") {
            options.log = false;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- resources

struct Resources {
    long rssKb = 0;
    size_t heapBytes = 0;  // live allocations (the allocator's own count)
    int descriptors = 0;
    int files = 0;         // through _fsopen
    int mmioFiles = 0;     // through mmioOpenA
    size_t devices = 0;
    size_t buffers = 0;
};

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int OpenDescriptors() {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

size_t HeapBytes() {
#if TW_SOAK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

Resources Measure() {
    Resources r;
    r.rssKb = ResidentKb();
    r.heapBytes = HeapBytes();
    r.descriptors = OpenDescriptors();
    r.files = TwPlatformOpenFileCount();
    r.mmioFiles = TwPlatformOpenMmioCount();
    r.devices = TwSoundLiveDevices();
    r.buffers = TwSoundLiveBuffers();
    return r;
}

void Print(const char* label, const Resources& r) {
    std::printf("%-22s rss %7ld kB  heap %9zu B  fds %3d  files %d  mmio %2d  devices %zu  buffers %2zu\n", label,
                r.rssKb, r.heapBytes, r.descriptors, r.files, r.mmioFiles, r.devices, r.buffers);
}

std::string Clock(uint64_t update) {
    const uint64_t seconds = update / kUpdatesPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// ---------------------------------------------------------------- the sound folder

// A folder with a bit of everything: formats the mixer resamples, a sound
// of one frame, one whose data chunk claims more than the file holds (its
// buffer stays silent), one that is no WAV file (no buffer), one whose file
// is missing (no slot), default volumes at and beyond the ends.
constexpr const char* kConfig =
    "[general]\n"
    "mastercontroller=Master\n"
    "buffervolwrite=VolIn\n"
    "bufferpanwrite=PanIn\n"
    "buffervolread=VolOut\n"
    "bufferpanread=PanOut\n"
    "[sounditems]\n"
    "Horn, horn.wav, -600\n"
    "Chime, chime.wav\n"
    "Engine, loops\\engine.wav, -300\n"
    "Click, click.wav\n"
    "Broken, broken.wav\n"
    "Missing, missing.wav\n"
    "Short, short.wav\n"
    "Tiny, tiny.wav\n"
    "Slow, slow.wav\n"
    "Fast, fast.wav\n"
    "Quiet, quiet.wav, -10000\n"
    "Loud, loud.wav, 500\n";

struct ItemModel {
    const char* name;
    bool stored;   // has a slot (its WAV file was found)
    double value;  // what the variable holds now
};

void WriteFolder(const SoundHost& host) {
    host.WriteConfig(kConfig);
    host.Write("horn.wav", ToneWav({.frequency = 500, .seconds = 0.8}));
    host.Write("chime.wav", ToneWav({.frequency = 1200, .seconds = 0.3, .rate = 11025, .bits = 8}));
    host.Write("loops/engine.wav", ToneWav({.frequency = 180, .seconds = 1.5, .rate = 44100, .channels = 2}));
    host.Write("click.wav", ToneWav({.frequency = 2000, .seconds = 0.005}));
    host.Write("broken.wav", "not a sound at all");
    host.Write("short.wav", sound_cases::Claiming(100000, ToneWav({.seconds = 0.1})));
    host.Write("tiny.wav", ToneWav({.seconds = 1.0 / 44100, .rate = 44100, .channels = 2}));
    host.Write("slow.wav", ToneWav({.frequency = 300, .seconds = 0.7, .rate = 8000}));
    host.Write("fast.wav", ToneWav({.frequency = 900, .seconds = 0.5, .rate = 96000, .bits = 8, .channels = 2}));
    host.Write("quiet.wav", ToneWav({.frequency = 700, .seconds = 0.4}));
    host.Write("loud.wav", ToneWav({.frequency = 800, .seconds = 0.6, .amplitude = 1.0}));
}

// ---------------------------------------------------------------- the run

// Expected events per simulated hour.
constexpr double kPanelReloadsPerHour = 12;
constexpr double kModuleReloadsPerHour = 4;
constexpr double kLostBuffersPerHour = 30;
constexpr double kViewsPerHour = 60;
constexpr double kAudioChecksPerHour = 120;
constexpr uint64_t kClearEveryUpdates = 60 * kUpdatesPerSecond;

// One condition of the enable state: mean seconds in the normal state and
// in the state that silences the module.
struct Condition {
    const char* name;
    double normalSeconds;
    double silencedSeconds;
    bool silenced = false;
};

class Soak {
public:
    explicit Soak(const Options& options) : options_(options), rng_(options.seed) {}

    int Run();

private:
    // The engine's sequence is fixed by the standard; these two keep it so
    // (the standard distributions are not): a seed replays the same run on
    // any platform.
    double Uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }  // [0, 1)
    // Integer in [low, high].
    int64_t Between(int64_t low, int64_t high) {
        return low + static_cast<int64_t>(rng_() % static_cast<uint64_t>(high - low + 1));
    }
    bool PerHour(double rate) { return Uniform() < rate / (3600.0 * kUpdatesPerSecond); }
    bool Chance(double p) { return Uniform() < p; }

    bool Fail(const std::string& what);
    bool CheckFaults();
    bool ModelEnabled() const;

    void LoadModule();
    void RandomCommands();
    bool RandomNotices();
    bool RandomLifecycle();
    void LoseABuffer();
    bool UpdateAndCheck();
    bool CheckVariables();
    bool CheckLog(bool readBack);
    // Connect-to-window services so far: each makes a device and a probe buffer.
    uint64_t Connects() const {
        return 1 + counts_.panelReloads + counts_.serviceReloads + counts_.moduleReloads;
    }

    Options options_;
    std::mt19937_64 rng_;
    SoundHost host_;
    uint64_t update_ = 0;
    bool failed_ = false;

    std::vector<ItemModel> items_ = {
        {"Horn", true, -1},  {"Chime", true, -1}, {"Engine", true, -1}, {"Click", true, -1},
        {"Broken", true, -1}, {"Missing", false, -1}, {"Short", true, -1}, {"Tiny", true, -1},
        {"Slow", true, -1},  {"Fast", true, -1},  {"Quiet", true, -1},  {"Loud", true, -1},
    };
    double master_ = 0;
    // The module's own idea of the enable state, as the notices set it.
    Condition paused_{"pause", 240, 20};
    Condition stopped_{"sim stop", 900, 5};
    Condition soundOff_{"sound off", 600, 15};
    Condition slewing_{"slew", 360, 30};
    bool previousEnabled_ = true;  // the module's value after its last update
    bool gaugePlaced_ = false;
    bool captureThisUpdate_ = false;
    uint64_t moduleReloadsUntil_ = 0;
    uint64_t logBytes_ = 0;
    uint64_t logMessagesReadBack_ = 0;

    struct Counts {
        uint64_t itemCommands = 0, masterCommands = 0, registers = 0, notices = 0, views = 0;
        uint64_t panelReloads = 0, serviceReloads = 0, moduleReloads = 0, lostBuffers = 0, audioChecks = 0;
        uint64_t transitions = 0, enabledUpdates = 0;
    } counts_;
};

bool Soak::Fail(const std::string& what) {
    std::fprintf(stderr, "FAILED at update %" PRIu64 " (simulated %s), seed %" PRIu64 ": %s\n", update_,
                 Clock(update_).c_str(), options_.seed, what.c_str());
    failed_ = true;
    return false;
}

bool Soak::CheckFaults() {
    if (TwSoundFaultCount() == 0) return true;
    return Fail(std::string("sound device fault: ") + TwSoundFault(0));
}

bool Soak::ModelEnabled() const {
    return !paused_.silenced && !stopped_.silenced && !soundOff_.silenced && !slewing_.silenced;
}

void Soak::LoadModule() {
    host_.Load();
    gaugePlaced_ = true;
    // A fresh module has heard no notice; reading the configuration resets
    // every item's variable, found or not.
    paused_.silenced = stopped_.silenced = soundOff_.silenced = false;
    previousEnabled_ = true;
    for (ItemModel& item : items_) item.value = -1;
}

void Soak::RandomCommands() {
    // Item commands: on a quarter of the updates, one to three of them.
    if (Chance(0.25)) {
        const int64_t n = Between(1, 3);
        for (int64_t i = 0; i < n; ++i) {
            ItemModel& item = items_[static_cast<size_t>(Between(0, static_cast<int64_t>(items_.size()) - 1))];
            item.value = static_cast<double>(Between(-5, 12));
            host_.Set(item.name, item.value);
            ++counts_.itemCommands;
        }
    }
    if (Chance(0.01)) {
        master_ = static_cast<double>(Between(0, 5));
        host_.Set("Master", master_);
        ++counts_.masterCommands;
    }
    // The registers: mostly in range, sometimes far outside it, sometimes
    // not whole numbers.
    if (Chance(0.05)) {
        auto value = [&](int64_t low, int64_t high) {
            if (Chance(0.1)) return (Uniform() - 0.5) * 1e10;
            if (Chance(0.1)) return (Uniform() - 0.5) * 40000.0;
            return static_cast<double>(Between(low, high));
        };
        host_.Set("VolIn", value(-10000, 0));
        host_.Set("PanIn", value(-10000, 10000));
        ++counts_.registers;
    }
}

bool Soak::RandomNotices() {
    Sim& sim = host_.sim();
    for (Condition* c : {&paused_, &stopped_, &soundOff_, &slewing_}) {
        const double mean = c->silenced ? c->silencedSeconds : c->normalSeconds;
        const bool toggle = Chance(1.0 / (mean * kUpdatesPerSecond));
        // Now and then the simulator repeats the state it is in.
        const bool repeat = !toggle && Chance(1.0 / (600.0 * kUpdatesPerSecond));
        if (!toggle && !repeat) continue;
        if (toggle) c->silenced = !c->silenced;
        ++counts_.notices;
        bool delivered = true;
        if (c == &paused_) delivered = sim.Pause(c->silenced);
        if (c == &stopped_) delivered = c->silenced ? sim.SimStop() : sim.SimStart();
        if (c == &soundOff_) delivered = sim.SoundSwitch(!c->silenced);
        if (c == &slewing_) sim.SetSlew(c->silenced);
        if (!delivered) return Fail(std::string(c->name) + " notice not delivered");
    }
    if (PerHour(kViewsPerHour)) {
        static constexpr uint32_t kViews[] = {0, 1, 2, 3, 4, 5, 8, 16, 0xFFFFFFFF};
        const uint32_t view = kViews[Between(0, std::size(kViews) - 1)];
        if (!sim.View(view)) return Fail("view notice not delivered");
        ++counts_.views;
        const double expected = view == 1 || view == 2 || view == 4 ? view : 0;
        const std::optional<double> written = host_.Get("ViewSystemStatus");
        if (written != expected) {
            return Fail("view " + std::to_string(view) + " wrote " +
                        (written ? std::to_string(*written) : std::string("nothing")));
        }
    }
    return true;
}

void Soak::LoseABuffer() {
    std::vector<TwSoundBufferInfo> buffers = host_.Buffers();
    if (buffers.empty()) return;
    const TwSoundBufferInfo& victim = buffers[static_cast<size_t>(Between(0, buffers.size() - 1))];
    // Mostly restored at once or after a few tries; now and then never.
    static constexpr int kFailures[] = {0, 0, 1, 3, 20, -1};
    TwSoundLoseBuffer(victim.id, kFailures[Between(0, std::size(kFailures) - 1)]);
    ++counts_.lostBuffers;
}

bool Soak::RandomLifecycle() {
    Sim& sim = host_.sim();
    if (!gaugePlaced_) {
        // The panel was closed a few updates ago: open it again.
        if (Chance(0.3)) {
            host_.Place();
            gaugePlaced_ = true;
        }
        return true;
    }
    if (PerHour(kPanelReloadsPerHour)) {
        if (Chance(0.5)) {
            // The window closed and opened: pre-kill with the gauge removed,
            // then placed again at once or a few updates later.
            sim.RemoveGauge(host_.gauge());
            gaugePlaced_ = false;
            if (Chance(0.5)) {
                host_.Place();
                gaugePlaced_ = true;
            }
            ++counts_.panelReloads;
        } else {
            // The services alone: pre-kill, perhaps updates without a
            // device, then connect-to-window.
            GaugeHeader* header = host_.gauge()->header;
            header->callback(header, 12, 0);
            const int gap = Chance(0.5) ? 0 : static_cast<int>(Between(1, 5));
            for (int i = 0; i < gap; ++i) {
                if (!UpdateAndCheck()) return false;
            }
            header->callback(header, 14, 0);
            ++counts_.serviceReloads;
        }
        return CheckFaults();
    }
    if (update_ < moduleReloadsUntil_ && PerHour(kModuleReloadsPerHour)) {
        // A change of aircraft: the module is stopped, unloaded and loaded
        // again, and reads its folder afresh.
        sim.UnloadModule(host_.module());
        if (TwSoundLiveDevices() != 0 || TwSoundLiveBuffers() != 0 || TwPlatformOpenMmioCount() != 0 ||
            TwPlatformOpenFileCount() != 0) {
            return Fail("unloading the module left devices, buffers or files behind");
        }
        LoadModule();
        ++counts_.moduleReloads;
        return CheckFaults();
    }
    if (PerHour(kLostBuffersPerHour)) LoseABuffer();
    return true;
}

// Applies one update to the model, runs it, and compares.
bool Soak::UpdateAndCheck() {
    ++update_;
    const bool capture = captureThisUpdate_;
    captureThisUpdate_ = false;
    if (capture) host_.sim().CaptureAudio(true);
    host_.Update();
    if (capture) host_.sim().CaptureAudio(false);

    if (gaugePlaced_) {
        const bool enabled = ModelEnabled();
        if (enabled != previousEnabled_) {
            // Stop all through the master controller; every item reset.
            previousEnabled_ = enabled;
            ++counts_.transitions;
            master_ = 0;
            for (ItemModel& item : items_) {
                if (item.stored) item.value = -1;
            }
        } else if (enabled) {
            ++counts_.enabledUpdates;
            const int master = static_cast<int>(master_);
            if (master != 0) {
                master_ = 0;
                if (master == 1) {
                    for (ItemModel& item : items_) {
                        if (item.stored) item.value = -1;
                    }
                }
            }
            for (ItemModel& item : items_) {
                if (item.stored && item.value >= 0 && item.value <= 8) item.value = -1;
            }
        }
    }
    if (!CheckVariables() || !CheckFaults()) return false;

    if (capture) {
        ++counts_.audioChecks;
        const Sim& sim = host_.sim();
        const std::vector<int16_t>& audio = sim.audio();
        // The sound of this update, to the next one's time; the first
        // update's comes after the silence before it.
        const uint64_t n = sim.updates();
        const size_t frames = sim.AudioFrameOf(n + 1) - (n == 1 ? 0 : sim.AudioFrameOf(n));
        if (audio.size() != 2 * frames) return Fail("one update mixed " + std::to_string(audio.size() / 2) + " frames");
        // Silenced or without its panel, the module plays nothing at all.
        if (!gaugePlaced_ || !previousEnabled_) {
            for (int16_t sample : audio) {
                if (sample != 0) return Fail("sound while the module is silenced");
            }
        }
        host_.sim().ClearAudio();
    }
    return true;
}

bool Soak::CheckVariables() {
    for (const ItemModel& item : items_) {
        const std::optional<double> value = host_.Get(item.name);
        if (value != item.value) {
            return Fail(std::string("item ") + item.name + " holds " +
                        (value ? std::to_string(*value) : std::string("nothing")) + ", expected " +
                        std::to_string(item.value));
        }
    }
    if (host_.Get("Master").value_or(0) != master_) {
        return Fail("master controller holds " + std::to_string(host_.Get("Master").value_or(0)) + ", expected " +
                    std::to_string(master_));
    }
    // The read registers hold only what the device reports.
    const double volume = host_.Get("VolOut").value_or(0);
    const double pan = host_.Get("PanOut").value_or(0);
    if (volume < -10000 || volume > 0 || pan < -10000 || pan > 10000) {
        return Fail("read registers hold volume " + std::to_string(volume) + ", pan " + std::to_string(pan));
    }
    return true;
}

// Buffers the sound device stand-in has made since it was reset: it keeps a
// small record of each, released or not, and numbers them from 1.
size_t BuffersMade() {
    size_t high = 1;
    while (TwSoundGetBuffer(static_cast<uint32_t>(high), nullptr)) high *= 2;
    size_t low = high / 2;  // made (or 0); `high` was not
    while (low + 1 < high) {
        const size_t middle = low + (high - low) / 2;
        (TwSoundGetBuffer(static_cast<uint32_t>(middle), nullptr) ? low : high) = middle;
    }
    return low;
}

// The minute's log, its size counted; once an hour and at the end read back
// whole, every byte of it a message of the catalogue.
bool Soak::CheckLog(bool readBack) {
    const std::filesystem::path path = host_.soundFolder() / "logfile.txt";
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return Fail("logfile.txt is gone");
    logBytes_ += size;
    if (!readBack || size == 0) return true;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string unmatched;
    const std::vector<LogEntry> entries = ParseLog(bytes, &unmatched);
    if (!unmatched.empty()) return Fail("log text no message matches: " + unmatched.substr(0, 200));
    logMessagesReadBack_ += entries.size();
    return true;
}

int Soak::Run() {
    if (!options_.log) host_.RemoveLogFile();
    WriteFolder(host_);
    // The log reader compiles its patterns once, on first use: before
    // anything is measured.
    ParseLog("", nullptr);
    ParseLog("-", nullptr);
    const Resources beforeLoad = Measure();

    const auto realStart = std::chrono::steady_clock::now();
    LoadModule();
    Sim& sim = host_.sim();
    // The host's own records would grow for ever: texts not kept, the rest
    // cleared now and then.
    sim.KeepCodeLog(false);
    if (!CheckVariables()) return 1;
    const Resources atStart = Measure();
    std::printf("sound soak: seed %" PRIu64 ", %.0f simulated seconds, log %s%s\n", options_.seed, options_.seconds,
                options_.log ? "on" : "off", TW_SOAK_ASAN ? ", AddressSanitizer" : "");
    Print("before load", beforeLoad);
    Print("start", atStart);
    std::fflush(stdout);

    const uint64_t total = static_cast<uint64_t>(std::llround(options_.seconds * kUpdatesPerSecond));
    const uint64_t reportEvery = 3600 * kUpdatesPerSecond;
    // Aircraft changes (the module unloaded and loaded again) come in the
    // first half; the second half is one long flight in one aircraft, and
    // memory is judged over it: what the module holds goes with every
    // unload, so growth there would not show across them.
    const uint64_t half = total / 2;
    moduleReloadsUntil_ = half;
    Resources atHalf = atStart;
    size_t buffersAtHalf = BuffersMade();
    uint64_t connectsAtHalf = 1;
    while (update_ < total && !failed_) {
        if (!RandomLifecycle() || !RandomNotices()) break;
        RandomCommands();
        captureThisUpdate_ = PerHour(kAudioChecksPerHour);
        if (!UpdateAndCheck()) break;
        if (update_ % kClearEveryUpdates == 0 || update_ == half || update_ == total) {
            TwSoundClearCalls();
            TwSimConnectClearCalls();
            sim.ClearServiceCalls();
            sim.ClearPanelCalls();
            sim.ClearCodeLog();
            if (options_.log) {
                if (!CheckLog(update_ % reportEvery == 0 || update_ == total)) break;
                host_.ClearLog();
            }
        }
        if (update_ == half) {
            atHalf = Measure();
            buffersAtHalf = BuffersMade();
            connectsAtHalf = Connects();
        }
        if (!options_.quiet && update_ % reportEvery == 0) {
            const double real =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
            char label[48];
            std::snprintf(label, sizeof label, "%s (%.0f s)", Clock(update_).c_str(), real);
            Print(label, Measure());
            std::fflush(stdout);
        }
    }
    if (failed_) return 1;

    const double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    const Resources atEnd = Measure();
    const size_t buffersMade = BuffersMade();
    sim.UnloadModule(host_.module());
    const Resources afterUnload = Measure();
    Print("end", atEnd);
    Print("after unload", afterUnload);
    std::printf(
        "%" PRIu64 " updates (%s simulated) in %.1f s: %.0f updates/s, %.0f x real time\n"
        "item commands %" PRIu64 ", master %" PRIu64 ", registers %" PRIu64 ", notices %" PRIu64 ", views %" PRIu64
        ", transitions %" PRIu64 ", enabled updates %" PRIu64 "\n"
        "panel reloads %" PRIu64 " (services alone %" PRIu64 "), module reloads %" PRIu64 ", lost buffers %" PRIu64
        ", audio checks %" PRIu64 "\n",
        update_, Clock(update_).c_str(), realSeconds, update_ / realSeconds, options_.seconds / realSeconds,
        counts_.itemCommands, counts_.masterCommands, counts_.registers, counts_.notices, counts_.views,
        counts_.transitions, counts_.enabledUpdates, counts_.panelReloads + counts_.serviceReloads,
        counts_.serviceReloads, counts_.moduleReloads, counts_.lostBuffers, counts_.audioChecks);
    // Restoring a lost buffer sleeps between tries (a buffer that stays
    // lost is given up after about a second): time the simulator's thread
    // would have stood still.
    std::printf("module slept %.1f s in all (restoring lost buffers)\n", TwPlatformSleptMs() / 1000.0);
    if (options_.log) {
        std::printf("log: %" PRIu64 " bytes written, %" PRIu64 " messages read back\n", logBytes_,
                    logMessagesReadBack_);
    }

    // Unloaded, the module holds nothing: what is open now was open before.
    bool ok = CheckFaults();
    if (afterUnload.descriptors != beforeLoad.descriptors || afterUnload.files != beforeLoad.files ||
        afterUnload.mmioFiles != beforeLoad.mmioFiles || afterUnload.devices != 0 || afterUnload.buffers != 0) {
        ok = Fail("resources left after unloading the module");
    }
    if (options_.log && logBytes_ == 0) ok = Fail("the log stayed empty");

    // Over the second half the heap may grow only by what the sound device
    // stand-in keeps of every device and buffer made meanwhile (a released
    // one stays as a small record so that a late call on it is caught:
    // about 190 bytes with its share of the table, measured; 256 allowed),
    // plus 256 kB for containers that step up in size. Every allocation
    // takes at least 32 bytes, so a leak on every update is tens of
    // megabytes; growth kept in the module must stay under a byte per
    // update to pass over 24 hours.
    const uint64_t objects = (buffersMade - buffersAtHalf) + (Connects() - connectsAtHalf);
    const size_t heapAllowance = (256u << 10) + objects * 256;
    const long heapGrowth = static_cast<long>(atEnd.heapBytes) - static_cast<long>(atHalf.heapBytes);
    const long residentGrowth = atEnd.rssKb - atHalf.rssKb;
    std::printf("second half (from %s): heap growth %ld B (allowed %zu B for %" PRIu64
                " device and buffer records), resident growth %ld kB\n",
                Clock(half).c_str(), heapGrowth, heapAllowance, objects, residentGrowth);
    if (heapGrowth > static_cast<long>(heapAllowance)) ok = Fail("the heap grew beyond the allowance");
    // Resident memory follows the heap, plus what the allocator keeps
    // cached (free lists, its trimming threshold): 16 MB more. Under
    // AddressSanitizer freed memory waits in its quarantine (up to 256 MB)
    // before it is reused, so only the heap count is judged there.
    if (!TW_SOAK_ASAN && residentGrowth > static_cast<long>(heapAllowance / 1024) + 16 * 1024) {
        ok = Fail("resident memory grew beyond the allowance");
    }
    std::printf("%s\n", ok ? "sound soak: passed" : "sound soak: FAILED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--seed N] [--hours H | --minutes M | --seconds S] [--no-log] [--quiet]\n",
                     argv[0]);
        return 2;
    }
    int status = 1;
    {
        // The host (and with it the module, the stand-ins' devices and the
        // temporary folder) goes before the program ends, so that the leak
        // checker at exit sees only what was really lost.
        Soak soak(options);
        status = soak.Run();
    }
    return status;
}
