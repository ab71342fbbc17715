// The host core on its Windows backend (twsim.exe's), in a real Windows
// process: the .gau files loaded by the Windows loader from a folder of
// their own (as an aircraft's panel folder), with SimConnect served
// in-process whether or not the simulator's own SimConnect is installed;
// the modules' timers on the host's own main window, in real time.
#include <gtest/gtest.h>

#include <windows.h>

#include <control_window.h>
#include <simconnect.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "backend.h"
#include "import_table.h"
#include "session.h"
#include "system_path.h"

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

// A path of this build tree as the Windows side sees it (drive Z:).
std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

const std::string kSample = WindowsPath(TW_EXAMPLES_DIR "/sound-sample");
constexpr const char* kAssembly = "Microsoft.FlightSimulator.SimConnect";

// A folder below the temporary folder holding a copy of the module, as an
// aircraft's panel folder holds the .gau files; removed at the end.
class PanelFolder {
public:
    PanelFolder() : path_(fs::temp_directory_path() / "tw workbench panel") {
        fs::remove_all(path_);
        fs::create_directories(path_);
        for (const char* module : {"tw_hx8.gau", "tw_sound.gau"}) fs::copy_file(ProgramFolder() / module, path_ / module);
    }
    ~PanelFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string Module(const char* name) const { return systempath::Text(path_ / name); }

private:
    fs::path path_;
};

// The simulator's SimConnect installed in Windows' assembly store (wine's
// naming of it), for one test: the tests' stand-in SimConnect.dll, whose
// records show whether anybody called it.
class InstalledSimConnect {
public:
    InstalledSimConnect() {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        const fs::path store = fs::path(windows) / "winsxs";
        const std::string name = "x86_microsoft.flightsimulator.simconnect_67c7c14424d61b5b_10.0.61259.0_none_deadbeef";
        folder_ = store / name;
        manifest_ = store / "manifests" / (name + ".manifest");
        Remove();
        fs::create_directories(folder_);
        fs::copy_file(ProgramFolder() / kAssembly / "SimConnect.dll", folder_ / "SimConnect.dll");
        fs::copy_file(ProgramFolder() / kAssembly / (std::string(kAssembly) + ".manifest"), manifest_);
    }
    ~InstalledSimConnect() { Remove(); }
    const fs::path& folder() const { return folder_; }

private:
    void Remove() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::remove(manifest_, ignored);
    }
    fs::path folder_, manifest_;
};

std::unique_ptr<Session> OpenSession(const std::vector<std::string>& modules) {
    SessionSetup setup;
    setup.modules = modules;
    setup.soundFolder = kSample;
    SessionError error;
    std::unique_ptr<Session> session = Session::Open(setup, &error);
    EXPECT_TRUE(session) << error.message;
    return session;
}

HMODULE LoadedFrom(Session& session, const char* gauge) {
    for (const auto& module : session.sim().modules()) {
        if (module->FindGauge(gauge) != nullptr) return win32host::ModuleAt(module->linkage());
    }
    return nullptr;
}

fs::path PathOf(HMODULE module) { return fs::path(win32host::ModulePath(module)).lexically_normal(); }

bool Below(const fs::path& path, const fs::path& folder) {
    const std::string p = systempath::Text(path.lexically_normal()), f = systempath::Text(folder.lexically_normal());
    return p.size() > f.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p.c_str(), static_cast<int>(f.size()),
                                                 f.c_str(), static_cast<int>(f.size())) == CSTR_EQUAL;
}

// Where the module's four SimConnect imports and its DirectSoundCreate go.
void ExpectImportsServedByTheHost(HMODULE sound) {
    const struct {
        win32host::Import import;
        void* host;
    } cases[] = {
        {{"SimConnect.dll", "SimConnect_Open"}, reinterpret_cast<void*>(&SimConnect_Open)},
        {{"SimConnect.dll", "SimConnect_SubscribeToSystemEvent"}, reinterpret_cast<void*>(&SimConnect_SubscribeToSystemEvent)},
        {{"SimConnect.dll", "SimConnect_CallDispatch"}, reinterpret_cast<void*>(&SimConnect_CallDispatch)},
        {{"SimConnect.dll", "SimConnect_Close"}, reinterpret_cast<void*>(&SimConnect_Close)},
        {{"dsound.dll", nullptr, 1}, reinterpret_cast<void*>(&win32backend::RecordingDirectSoundCreate)},
    };
    for (const auto& c : cases) {
        void** slot = win32host::ImportSlot(sound, c.import);
        ASSERT_NE(slot, nullptr) << c.import.dll << " " << (c.import.name != nullptr ? c.import.name : "#1");
        EXPECT_EQ(*slot, c.host) << c.import.dll << " " << (c.import.name != nullptr ? c.import.name : "#1");
    }
}

// Without the simulator the loader takes the SimConnect assembly that comes
// beside twsim.exe (here beside this program), though the module lies in a
// folder of its own; nothing is written into that folder.
TEST(Workbench, WithoutTheSimulatorTheModuleInItsOwnFolderLoadsWithTheAssemblyBesideTheProgram) {
    const PanelFolder panel;
    ASSERT_FALSE(fs::exists(panel.path() / kAssembly));
    ASSERT_TRUE(fs::exists(ProgramFolder() / kAssembly / "SimConnect.dll"));
    fs::path copyFolder;
    {
        const auto session = OpenSession({panel.Module("tw_hx8.gau"), panel.Module("tw_sound.gau")});
        ASSERT_TRUE(session);
        const HMODULE sound = LoadedFrom(*session, "tw_sound");
        ASSERT_NE(sound, nullptr);
        const HMODULE simConnect = GetModuleHandleA("SimConnect.dll");
        ASSERT_NE(simConnect, nullptr);
        // The loader was given a copy of the module beside a copy of the assembly.
        copyFolder = PathOf(sound).parent_path();
        EXPECT_EQ(PathOf(simConnect), copyFolder / kAssembly / "SimConnect.dll");
        EXPECT_TRUE(Below(copyFolder, fs::temp_directory_path())) << copyFolder.string();
        EXPECT_EQ(session->sim().modules().back()->path(), panel.Module("tw_sound.gau"));
        ExpectImportsServedByTheHost(sound);
        // The module subscribed through the host: notices reach it.
        EXPECT_TRUE(session->sim().Pause(true));
        EXPECT_TRUE(session->sim().Pause(false));
    }
    EXPECT_FALSE(fs::exists(copyFolder)) << "the copies go with the modules";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(panel.path())) ++entries;
    EXPECT_EQ(entries, 2u) << "nothing was added to the panel folder";
}

// With the simulator's SimConnect installed in Windows' assembly store the
// loader takes that one; the module's imports are still the host's, and
// the simulator's library is never called.
TEST(Workbench, WithTheSimulatorsSimConnectInstalledItLoadsAndTheHostServesTheImports) {
    const InstalledSimConnect installed;
    const PanelFolder panel;
    const auto session = OpenSession({panel.Module("tw_sound.gau")});
    ASSERT_TRUE(session);
    const HMODULE simConnect = GetModuleHandleA("SimConnect.dll");
    ASSERT_NE(simConnect, nullptr);
    EXPECT_EQ(PathOf(simConnect).parent_path(), installed.folder().lexically_normal());
    ExpectImportsServedByTheHost(LoadedFrom(*session, "tw_sound"));
    EXPECT_TRUE(session->sim().Pause(true));
    using CallCount = size_t(__cdecl*)();
    const auto calls = reinterpret_cast<CallCount>(reinterpret_cast<void*>(GetProcAddress(simConnect, "TwSimConnectCallCount")));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 0u) << "the simulator's SimConnect was called";
}

// The engine instruments find the host's main window, not another window of
// the simulator's class (the simulator's own, a second twsim's), and its
// real timer sets the press-to-test switch back after about a second.
TEST(Workbench, ThePressToTestTimerRunsOnTheHostsWindowInRealTime) {
    const auto session = OpenSession({systempath::Text(ProgramFolder() / "tw_hx8.gau")});
    ASSERT_TRUE(session);
    // Made after the host's, it lies above it: the first one Windows finds.
    const HWND other = CreateWindowExA(0, "FS98MAIN", "another simulator", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                       nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(FindWindowA("FS98MAIN", nullptr), other);
    session->Step();
    const ULONGLONG pressed = GetTickCount64();
    session->PressTest(TestSwitch::OilQuantity);
    session->Step();
    TwPendingTimer timer{};
    ASSERT_EQ(TwPlatformListTimers(&timer, 1), 1u);
    EXPECT_EQ(timer.window, session->sim().mainWindow());
    while (session->Variable("L:Eng Oil Qty Test,number") != 1.0 && GetTickCount64() - pressed < 3000) session->Step();
    const double seconds = static_cast<double>(GetTickCount64() - pressed) / 1000.0;
    EXPECT_EQ(session->Variable("L:Eng Oil Qty Test,number"), 1.0);
    EXPECT_GT(seconds, 0.9);
    EXPECT_LT(seconds, 1.6);
    EXPECT_EQ(TwPlatformListTimers(nullptr, 0), 0u) << "the test's timer is killed when it ends";
    DestroyWindow(other);
}

}  // namespace
