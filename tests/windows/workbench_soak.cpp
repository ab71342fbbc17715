// A long run of the shipped modules on twsim.exe's Windows backend, in a
// real Windows process: tw_hx8.gau and tw_sound.gau with the sample sound
// folder, through the real loader, the real DirectSound and real timers,
// their panel reloaded again and again and the sound module unloaded and
// loaded again, with commands, press-to-test runs and notices between.
//
// A device, buffer, file or timer the modules leave behind shows in the
// devices, buffers, WAV files and timers still open when they are unloaded,
// and in the process's handle count and private memory, which must come
// back to their values after a first, short session (by then what is made
// once in a process is made: DirectSound and what it loads, the window
// class) but for what the modules' C++ runtime leaves at each load
// (kRuntimeHandlesPerLoad).
//
//   workbench_soak [--panel-reloads N] [--sound-reloads M]
//
// 200 and 50 unless told otherwise; each round runs a few updates at the
// simulator's 18 a second, in real time. Prints the figures; exit status 0
// when everything came back, 1 when not, 2 for a bad command line.
#include <windows.h>
#include <psapi.h>

#include <control_mmio.h>
#include <control_sound.h>
#include <control_window.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "protocol.h"
#include "session.h"
#include "system_path.h"

namespace {

// What a load of a module leaves behind when it is unloaded: the C++
// runtime linked into each module (its exception tables are registered
// through the thread library, which makes a handle of the loading thread
// and an event for it) is never torn down. Measured under wine with a DLL
// of one function with a try block: 2 handles and 4.4 kB a load, which
// grow to 14 to 38 kB of private memory where the module allocates a large
// block meanwhile (the sound module's buffer for its largest WAV file), as
// what is left lies in the freed space; a DLL without exceptions leaves
// nothing.
constexpr int kRuntimeHandlesPerLoad = 2;
constexpr long long kRuntimeMemoryPerLoad = 40 * 1024;
// The heap's own growth over hundreds of panel reloads (0.4 to 1.2 MB
// measured), where what the host kept of them (the session's report of
// every command and play, freed with it) lay: three sound buffers leaked
// a reload pass it within 40 reloads; any buffer or device the modules do
// not release shows in the live counts at once.
constexpr long long kHeapAllowance = 2048 * 1024;

struct Figures {
    DWORD handles = 0;
    long long privateBytes = 0;
    size_t devices = 0, buffers = 0, timers = 0, faults = 0;
    int files = 0;
};

// The process's open handles. Wine counts none (GetProcessHandleCount gives
// 0 there): then every handle value is asked about, as handles are
// multiples of 4 from 4 on, the lowest free one given out first.
DWORD CountHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    DWORD flags = 0;
    for (uintptr_t value = 4; value < 0x10000; value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

Figures Measure() {
    Figures f;
    f.handles = CountHandles();
    // The commit charge: the private memory the process holds (wine leaves
    // PrivateUsage at 0; Windows gives both the same value).
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        f.privateBytes = static_cast<long long>(memory.PagefileUsage);
    }
    f.devices = TwSoundLiveDevices();
    f.buffers = TwSoundLiveBuffers();
    f.timers = TwPlatformListTimers(nullptr, 0);
    f.files = TwPlatformOpenMmioCount();
    return f;
}

void Print(const char* when, const Figures& f) {
    std::printf("%-28s handles %5lu   private memory %8.1f kB   devices %zu  buffers %zu  timers %zu  WAV files %d\n", when,
                static_cast<unsigned long>(f.handles), f.privateBytes / 1024.0, f.devices, f.buffers, f.timers, f.files);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/"));
}

std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// One round: commands to every item and the master controller, a notice
// now and then, a press-to-test now and then, a few updates.
// An update as the live panel runs it: its sound taken, the host's records
// of the gauge calls dropped.
void Step(Session& session) {
    session.Step();
    session.TakeAudio();
    session.sim().ClearServiceCalls();
    session.sim().ClearPanelCalls();
}

void Round(Session& session, int round) {
    const size_t items = session.targets().size();
    for (size_t item = 0; item < items; ++item) {
        static const int32_t kCommands[] = {CmdPlayOnce, CmdPlayLooped, CmdSetVolume, CmdPlayLoopedVolPan, CmdStop,
                                            CmdReadVolume, CmdPlayOnceVolPan, CmdSetPan};
        const int32_t command = kCommands[(round + static_cast<int>(item)) % std::size(kCommands)];
        session.Command(item, command, -300 * static_cast<int32_t>(item), 1000 * (round % 3 - 1));
    }
    Step(session);
    if (round % 4 == 1) session.Notice(SimNotice::Pause);
    if (round % 4 == 2) session.Notice(SimNotice::Unpause);
    if (round % 10 == 3) session.PressTest(TestSwitch::OilQuantity);
    if (round % 10 == 7) session.PressTest(TestSwitch::Vibration);
    if (round % 5 == 4) session.Master(MasterStopAll);
    Step(session);
    Step(session);
}

// A session with both modules and the sample folder, through `panelReloads`
// rounds, each ending in a panel reload, `soundReloads` of them with a
// sound-module reload as well; `last` gets the figures at the end of the
// last round, while the modules are loaded. False, and why, when the
// session cannot be had.
bool RunSession(int panelReloads, int soundReloads, Figures* last, std::string* why) {
    SessionSetup setup;
    setup.modules = {ProgramFolder() + "\\tw_hx8.gau", ProgramFolder() + "\\tw_sound.gau"};
    setup.soundFolder = WindowsPath(TW_EXAMPLES_DIR "/sound-sample");
    SessionError error;
    const std::unique_ptr<Session> session = Session::Open(setup, &error);
    if (!session) {
        *why = error.message;
        return false;
    }
    int soundDone = 0;
    for (int round = 1; round <= panelReloads; ++round) {
        Round(*session, round);
        session->Reload();
        // The sound module's reloads spread over the rounds.
        if (soundDone < soundReloads && round * soundReloads >= (soundDone + 1) * panelReloads) {
            if (!session->ReloadSoundModule(why)) return false;
            ++soundDone;
        }
    }
    // Everything stopped, the press-to-test seconds run out.
    session->Notice(SimNotice::Unpause);
    Round(*session, 0);
    session->Master(MasterStopAll);
    for (int i = 0; i < 22; ++i) Step(*session);
    *last = Measure();
    last->faults = TwSoundFaultCount();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int panelReloads = 200;
    int soundReloads = 50;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--panel-reloads" && i + 1 < argc) {
            panelReloads = std::atoi(argv[++i]);
        } else if (arg == "--sound-reloads" && i + 1 < argc) {
            soundReloads = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: workbench_soak [--panel-reloads N] [--sound-reloads M]\n");
            return 2;
        }
    }
    if (panelReloads < 1 || soundReloads < 0 || soundReloads > panelReloads) {
        std::fprintf(stderr, "workbench_soak: at least one panel reload, and no more sound-module reloads than that\n");
        return 2;
    }
    Print("before the modules", Measure());
    std::string why;
    Figures warm, last;
    // What is made once in a process (DirectSound and what it loads, the
    // window class, the sound device's thread) is made by a short session.
    if (!RunSession(1, 1, &warm, &why)) {
        std::fprintf(stderr, "workbench_soak: %s\n", why.c_str());
        return 1;
    }
    const Figures start = Measure();
    Print("after a first session", start);
    const ULONGLONG began = GetTickCount64();
    if (!RunSession(panelReloads, soundReloads, &last, &why)) {
        std::fprintf(stderr, "workbench_soak: %s\n", why.c_str());
        return 1;
    }
    Print("end of the last round", last);
    const Figures end = Measure();
    Print("after the session", end);
    std::printf("%d panel reloads and %d sound-module reloads in %.1f s\n", panelReloads, soundReloads,
                static_cast<double>(GetTickCount64() - began) / 1000.0);

    bool ok = true;
    auto expect = [&](bool held, const std::string& what) {
        if (!held) std::printf("FAILED: %s\n", what.c_str());
        ok = ok && held;
    };
    // The modules' C++ runtime's share: both loaded once, the sound module
    // again at each of its reloads.
    const int loads = 2 + soundReloads;
    const long long handles = static_cast<long long>(end.handles) - start.handles;
    const long long memory = end.privateBytes - start.privateBytes;
    std::printf("handles: %+lld (the modules' C++ runtime: %d for %d loads)\n", handles, kRuntimeHandlesPerLoad * loads,
                loads);
    std::printf("private memory: %+.1f kB (allowed: %lld kB for the runtime, %lld kB for the heap)\n", memory / 1024.0,
                kRuntimeMemoryPerLoad * loads / 1024, kHeapAllowance / 1024);
    expect(handles == kRuntimeHandlesPerLoad * loads, "the handle count came back");
    expect(memory <= kRuntimeMemoryPerLoad * loads + kHeapAllowance, "private memory came back");
    expect(last.devices == 1 && last.buffers == 3 && last.files == 3, "the modules hold one device, its 3 buffers and 3 WAV files");
    expect(last.timers == 0, "no timer is pending");
    expect(last.faults == 0, "no call on a released sound device or buffer");
    expect(end.devices == 0 && end.buffers == 0 && end.files == 0 && end.timers == 0, "unloaded, the modules hold nothing");
    return ok ? 0 : 1;
}
