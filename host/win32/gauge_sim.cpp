/*
 * Drives a loaded gauge module the way the simulator does. LoadOnly loads it and binds the
 * SimConnect control functions from whichever DLL serves the module's SimConnect_Open import.
 * Start calls the linkage's start routine once. Place finds a gauge header by name and sends it
 * the placing sequence of service codes and routines. Update paces the per-gauge update and draw
 * calls to real time, and Unload removes every gauge before calling the stop routine. The state
 * kept across calls is gauges_, started_, ticks_ and firstUpdate_.
 */
#include "gauge_sim.h"

#include <cstring>

namespace win32host {

namespace {

// Offsets the simulator reads.
constexpr uint32_t kLinkageStart = 0x04, kLinkageStop = 0x08, kLinkageGauges = 0x18;
// Offsets within a gauge header; kHeaderCallback holds the gauge's service callback, which
// receives every numeric code.
constexpr uint32_t kHeaderName = 0x04, kHeaderQuery = 0x0C, kHeaderInstall = 0x10, kHeaderInitialise = 0x14,
                   kHeaderUpdate = 0x18, kHeaderGenerate = 0x1C, kHeaderDraw = 0x20, kHeaderKill = 0x24,
                   kHeaderCallback = 0x54;

// Gauge tables are short; this bounds a walk over a broken one.
constexpr int kMaxGauges = 64;

// A name the DLL does not export leaves the member null, which makes Complete() false.
template <typename Fn>
void Bind(HMODULE dll, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

// A zero routine address means the gauge has none, and the call is skipped.
void CallRoutine(uint32_t header, uint32_t offset) {
    const uint32_t routine = U32(header, offset);
    if (routine != 0) CallModuleRoutine(routine);
}

void CallValue(uint32_t header, uint32_t offset, uint32_t value) {
    const uint32_t routine = U32(header, offset);
    if (routine != 0) CallValueRoutine(routine, value);
}

}  // namespace

// All eleven control functions must have been found before any of them is called through.
bool SimConnectControl::Complete() const {
    return RefuseOpen && RefuseSubscription && IsOpen && HasDispatch && SendSystemEvent && SendEvent &&
           SendRawMessage && CallCount && Call && ClearCalls && Reset;
}

std::vector<std::string> SimConnectControl::Calls() const {
    std::vector<std::string> calls;
    // An incomplete control gives an empty list, so CallCount and Call are never called through a
    // null pointer.
    if (!Complete()) return calls;
    for (size_t i = 0; i < CallCount(); ++i) calls.emplace_back(Call(i));
    return calls;
}

SimConnectControl SimConnectControlOf(HMODULE dll) {
    SimConnectControl control;
    if (dll == nullptr) return control;
    control.dll = dll;
    Bind(dll, "TwSimConnectRefuseOpen", control.RefuseOpen);
    Bind(dll, "TwSimConnectRefuseSubscription", control.RefuseSubscription);
    Bind(dll, "TwSimConnectIsOpen", control.IsOpen);
    Bind(dll, "TwSimConnectHasDispatch", control.HasDispatch);
    Bind(dll, "TwSimConnectSendSystemEvent", control.SendSystemEvent);
    Bind(dll, "TwSimConnectSendEvent", control.SendEvent);
    Bind(dll, "TwSimConnectSendMessage", control.SendRawMessage);
    Bind(dll, "TwSimConnectCallCount", control.CallCount);
    Bind(dll, "TwSimConnectCall", control.Call);
    Bind(dll, "TwSimConnectClearCalls", control.ClearCalls);
    Bind(dll, "TwSimConnectReset", control.Reset);
    return control;
}

GaugeSim::~GaugeSim() { Unload(); }

bool GaugeSim::LoadOnly(const std::string& path, std::string& error) {
    Unload();
    module_ = LoadGaugeModule(path, error);
    if (module_.handle == nullptr) return false;
    // With no SimConnect_Open import, the provider is null and the control stays incomplete, so
    // SendNotice returns false.
    simConnect_ = SimConnectControlOf(ProviderOfImport(module_.handle, "SimConnect.dll", "SimConnect_Open"));
    // A zero tick count makes the next Update start its clock afresh.
    ticks_ = 0;
    return true;
}

bool GaugeSim::Load(const std::string& path, std::string& error) {
    if (!LoadOnly(path, error)) return false;
    Start();
    return true;
}

void GaugeSim::Start() {
    // The start routine runs at most once per load; Unload clears started_.
    if (module_.handle == nullptr || started_) return;
    started_ = true;
    const uint32_t start = U32(module_.linkage, kLinkageStart);
    if (start != 0) CallModuleRoutine(start);
}

void GaugeSim::Unload() {
    if (module_.handle == nullptr) return;
    while (!gauges_.empty()) Remove(gauges_.back());
    // After LoadOnly without Start, the stop routine is not called.
    if (started_) {
        const uint32_t stop = U32(module_.linkage, kLinkageStop);
        if (stop != 0) CallModuleRoutine(stop);
    }
    started_ = false;
    simConnect_ = {};
    UnloadGaugeModule(module_);
}

uint32_t GaugeSim::Place(const char* name) {
    if (module_.handle == nullptr) return 0;
    uint32_t header = 0;
    // The linkage lists 32-bit header addresses 4 bytes apart, ending at a zero entry; the third
    // gauge (i = 2) is at 0x18 + 8 = 0x20.
    for (int i = 0; i < kMaxGauges; ++i) {
        const uint32_t candidate = U32(module_.linkage, kLinkageGauges + 4 * i);
        if (candidate == 0) break;
        // The name pointer is stored as a 32-bit value and is compared without regard to case.
        const char* gaugeName = reinterpret_cast<const char*>(static_cast<uintptr_t>(U32(candidate, kHeaderName)));
        if (gaugeName != nullptr && lstrcmpiA(gaugeName, name) == 0) {
            header = candidate;
            break;
        }
    }
    if (header == 0) return 0;
    // The gauge is listed before its first service code is sent.
    gauges_.push_back(header);
    Service(header, 0);
    CallRoutine(header, kHeaderQuery);
    Service(header, 1);
    Service(header, 2);
    CallValue(header, kHeaderInstall, 0);
    Service(header, 3);
    Service(header, 14);
    Service(header, 4);
    CallRoutine(header, kHeaderInitialise);
    Service(header, 5);
    Service(header, 8);
    CallValue(header, kHeaderGenerate, 0);
    Service(header, 9);
    return header;
}

void GaugeSim::Remove(uint32_t header) {
    // Only the first matching entry is removed; an unknown header does nothing.
    for (auto it = gauges_.begin(); it != gauges_.end(); ++it) {
        if (*it != header) continue;
        // The function returns straight after the calls, so the invalidated iterator is never used
        // again.
        gauges_.erase(it);
        Service(header, 12);
        CallRoutine(header, kHeaderKill);
        Service(header, 13);
        return;
    }
}

void GaugeSim::Service(uint32_t header, int32_t code) {
    const uint32_t callback = U32(header, kHeaderCallback);
    if (callback != 0) CallGaugeCallback(callback, header, code, 0);
}

void GaugeSim::Update(int count) {
    for (int n = 0; n < count; ++n) {
        // Each update at its tick; the window's messages (timers) meanwhile.
        ULONGLONG now = GetTickCount64();
        // The tick's due time counts from the start of the run, using integer milliseconds: tick 1
        // is 55 ms after it, tick 9 is 500 ms after it.
        ULONGLONG due = firstUpdate_ + ticks_ * 1000 / kUpdatesPerSecond;
        // Falling more than a second behind restarts the clock rather than letting a burst of
        // catch-up updates run.
        if (ticks_ == 0 || due + 1000 < now) {  // the first, or far behind: the clock starts afresh
            firstUpdate_ = now;
            ticks_ = 0;
            due = now;
        }
        // Until the tick is due, PumpMessages gets the remaining milliseconds, so timers fire
        // between updates.
        if (due > now) PumpMessages(static_cast<DWORD>(due - now));
        ++ticks_;
        // The loop runs over a copy, so a gauge placed or removed during these calls does not
        // disturb it.
        for (uint32_t header : std::vector<uint32_t>(gauges_)) {
            Service(header, 6);
            CallRoutine(header, kHeaderUpdate);
            Service(header, 7);
            Service(header, 10);
            CallRoutine(header, kHeaderDraw);
            Service(header, 11);
        }
    }
}

bool GaugeSim::SendNotice(const char* systemEvent, DWORD data) {
    if (!simConnect_.Complete()) return false;
    return simConnect_.SendSystemEvent(systemEvent, data) != FALSE;
}

void GaugeSim::SetSlew(bool slewing) { Calculator().variables.Set("A:IS SLEW ACTIVE,bool", slewing ? 1 : 0); }

}  // namespace win32host
