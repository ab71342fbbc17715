// The simulator's main window, its timers and the host's clock on the real
// Windows (control_window.h's functions for twsim.exe).
//
// A registered window is a real, hidden top-level window of that class
// (registered once with the default window procedure), made on the thread
// that registers it: the simulation thread, whose message loop then runs in
// TwPlatformRunUntil. The modules find it through the host's FindWindowA,
// which answers for the classes the host registered with the host's own
// window (or none while it is closed), never with another process's window
// of that class (the simulator's, a second twsim's). Their SetTimer and
// KillTimer go to Windows; the host keeps the list of what is pending, so
// that it can kill what a module leaves behind before unloading its code,
// and dispatches a WM_TIMER only while its timer is pending.
//
// The clock is real time: milliseconds since the last reset. When the host
// has fallen behind by more than kMostBehindMs (loading a module, making a
// sound device), the clock slips back, so that the updates do not race to
// catch up and the timers keep their real length against the updates.
#include <control_window.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend.h"

namespace {

constexpr uint64_t kMostBehindMs = 250;

struct Window {
    HWND handle;
    std::string className;
};

// A module's timer as Windows keeps it, with when it fires next.
using Timer = TwPendingTimer;

struct State {
    std::vector<Window> windows;
    std::vector<std::string> classes;  // every class the host ever registered a window of
    std::vector<Timer> timers;
    ULONGLONG origin = GetTickCount64();
};

State& state() {
    static State s;
    return s;
}

uint64_t Now() { return GetTickCount64() - state().origin; }

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

bool IsTextName(LPCSTR name) { return name != nullptr && HIWORD(reinterpret_cast<uintptr_t>(name)) != 0; }

std::vector<Timer>::iterator FindTimer(HWND window, UINT_PTR id) {
    auto& timers = state().timers;
    return std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
}

void Forget(HWND window, UINT_PTR id) {
    const auto timer = FindTimer(window, id);
    if (timer != state().timers.end()) state().timers.erase(timer);
}

bool IsHostWindow(HWND window) {
    const auto& windows = state().windows;
    return std::any_of(windows.begin(), windows.end(), [&](const Window& w) { return w.handle == window; });
}

// Every message waiting for this thread. A WM_TIMER of the modules' (on the
// host's windows, or a thread timer) that is no longer pending (killed, its
// module unloaded) names a procedure that may be gone: it is dropped.
void DispatchPending() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_TIMER && (message.hwnd == nullptr || IsHostWindow(message.hwnd))) {
            const auto timer = FindTimer(message.hwnd, message.wParam);
            if (timer == state().timers.end()) continue;
            timer->dueMs = Now() + timer->intervalMs;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

namespace win32backend {

HWND WINAPI HostFindWindowA(LPCSTR className, LPCSTR windowName) {
    const State& s = state();
    if (IsTextName(className)) {
        const auto owns = [&](const std::string& name) { return lstrcmpiA(name.c_str(), className) == 0; };
        if (std::any_of(s.classes.begin(), s.classes.end(), owns)) {
            for (const Window& window : s.windows) {
                if (owns(window.className) && windowName == nullptr) return window.handle;
            }
            return nullptr;
        }
    }
    return FindWindowA(className, windowName);
}

UINT_PTR WINAPI HostSetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    const UINT_PTR made = SetTimer(window, id, elapseMs, proc);
    if (made == 0) return 0;
    // A window's timer keeps its id; a thread timer gets one from Windows.
    const UINT_PTR timerId = window != nullptr ? id : made;
    Forget(window, timerId);
    state().timers.push_back({window, timerId, elapseMs, Now() + elapseMs, proc});
    return made;
}

BOOL WINAPI HostKillTimer(HWND window, UINT_PTR id) {
    const BOOL killed = KillTimer(window, id);
    if (killed) Forget(window, id);
    return killed;
}

}  // namespace win32backend

extern "C" {

HWND TwPlatformRegisterWindow(const char* className) {
    State& s = state();
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);  // a class registered before stays as it is
    const HWND window = CreateWindowExA(0, className, "twsim", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                        instance, nullptr);
    if (window == nullptr) return nullptr;
    s.windows.push_back({window, className});
    const auto known = [&](const std::string& name) { return lstrcmpiA(name.c_str(), className) == 0; };
    if (std::none_of(s.classes.begin(), s.classes.end(), known)) s.classes.emplace_back(className);
    return window;
}

BOOL TwPlatformUnregisterWindow(HWND window) {
    State& s = state();
    const auto found = std::find_if(s.windows.begin(), s.windows.end(), [&](const Window& w) { return w.handle == window; });
    if (found == s.windows.end()) return FALSE;
    // Destroying a window kills its timers.
    std::erase_if(s.timers, [&](const Timer& t) { return t.window == window; });
    DestroyWindow(window);
    s.windows.erase(found);
    return TRUE;
}

uint64_t TwPlatformGetTime(void) { return Now(); }

void TwPlatformRunUntil(uint64_t timeMs) {
    for (;;) {
        DispatchPending();
        const uint64_t now = Now();
        if (now >= timeMs) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeMs - now), QS_ALLINPUT);
    }
    const uint64_t now = Now();
    if (now > timeMs + kMostBehindMs) state().origin += now - timeMs;
}

void TwPlatformAdvanceTime(uint64_t deltaMs) { TwPlatformRunUntil(Now() + deltaMs); }

size_t TwPlatformListTimers(TwPendingTimer* timers, size_t capacity) {
    std::vector<Timer> pending = state().timers;
    std::stable_sort(pending.begin(), pending.end(), [](const Timer& a, const Timer& b) { return a.dueMs < b.dueMs; });
    std::copy_n(pending.begin(), std::min(capacity, pending.size()), timers);
    return pending.size();
}

BOOL TwPlatformKillTimer(HWND window, UINT_PTR id) { return win32backend::HostKillTimer(window, id); }

void TwPlatformResetWindowsAndTimers(void) {
    State& s = state();
    while (!s.windows.empty()) TwPlatformUnregisterWindow(s.windows.back().handle);
    for (const Timer& timer : s.timers) KillTimer(timer.window, timer.id);
    s.timers.clear();
    s.origin = GetTickCount64();
}

}  // extern "C"
