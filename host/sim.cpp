/*
 * Runs gauge modules the way a simulator would, on a fixed clock of kUpdatesPerSecond updates. A
 * module is loaded once per import table and started. A gauge is placed by sending a fixed
 * sequence of service codes around its own callbacks, and each code sent is recorded. Each Update
 * advances the platform timers to that update's millisecond time, then runs every gauge's update,
 * needle easing and draw. It then mixes sound frames up to the next update's time, so the audio
 * keeps step with the clock. Construction and destruction reset the shared window/timer, sound and
 * SimConnect layers, and a file-level flag allows one Sim at a time.
 */
#include "sim.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio_file.h"
#include "calculator_code.h"
#include "control_simconnect.h"
#include "control_sound.h"
#include "control_window.h"
#include "needle_geometry.h"
#include "records.h"

namespace {

// Set by the constructor and cleared by the destructor; a second construction while it is set
// throws.
bool simExists = false;

// Folds any angle into (-180, 180]. fmod keeps the input's sign, so 370 gives 10, 190 gives -170,
// and -540 gives -180, which then becomes 180.
double FoldDegrees(double angle) {
    angle = std::fmod(angle, 360.0);
    if (angle > 180.0) angle -= 360.0;
    if (angle <= -180.0) angle += 360.0;
    return angle;
}

// Host install values start here so that they are told apart from 0.
constexpr uint32_t kFirstInstallValue = 0x100;

}  // namespace

// Rounds to the nearest millisecond by adding half the divisor first. For example, at 18 updates a
// second, update 1 gives (1000 + 9) / 18 = 56 ms.
uint64_t UpdateTimeMs(uint64_t update) { return (update * 1000 + kUpdatesPerSecond / 2) / kUpdatesPerSecond; }

// Matches by the element header's address. It gives nothing until the needle has been through at
// least one update (shown).
std::optional<double> PlacedGauge::AngleOf(const ElementHeader* element) const {
    for (const NeedleState& needle : needles) {
        if (&needle.element->head == element && needle.shown) return needle.angle;
    }
    return std::nullopt;
}

Sim::Sim() {
    // Throws before touching any shared layer, so the Sim already alive is left undisturbed.
    if (simExists) throw std::logic_error("only one Sim may exist at a time");
    simExists = true;
    TwPlatformResetWindowsAndTimers();
    TwSoundReset();
    TwSimConnectReset();
    SetPanelServiceState(&state_);
    OpenMainWindow();
}

Sim::~Sim() {
    while (!modules_.empty()) UnloadModule(modules_.back().get());
    while (!gauges_.empty()) RemoveGauge(gauges_.back().get());
    SetPanelServiceState(nullptr);
    TwPlatformResetWindowsAndTimers();
    TwSoundReset();
    TwSimConnectReset();
    simExists = false;
}

LoadedModule* Sim::LoadModule(const std::string& path, std::string* error) {
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(path, error);
    if (!module) return nullptr;
    // The simulator loads a gauge file once however many gauges use it; the
    // second handle goes again as `module` ends.
    for (const auto& loaded : modules_) {
        if (loaded->importTable() == module->importTable()) return loaded.get();
    }
    module->importTable()->panelServices = HostPanelServices();
    if (module->linkage()->moduleStart != nullptr) module->linkage()->moduleStart();
    modules_.push_back(std::move(module));
    return modules_.back().get();
}

void Sim::UnloadModule(LoadedModule* module) {
    auto owned = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == module; });
    if (owned == modules_.end()) return;
    // Walks backwards so that erasing a gauge does not shift the entries still to be visited. The
    // gauges are killed before moduleStop runs.
    for (size_t i = gauges_.size(); i-- > 0;) {
        if (gauges_[i]->module == module) RemoveGauge(gauges_[i].get());
    }
    if (module->linkage()->moduleStop != nullptr) module->linkage()->moduleStop();
    // A timer the module left pending would call into unloaded code.
    std::vector<TwPendingTimer> timers(TwPlatformListTimers(nullptr, 0));
    TwPlatformListTimers(timers.data(), timers.size());
    for (const TwPendingTimer& timer : timers) {
        if (module->Contains(reinterpret_cast<const void*>(timer.proc))) TwPlatformKillTimer(timer.window, timer.id);
    }
    modules_.erase(owned);
}

PlacedGauge* Sim::PlaceGauge(LoadedModule* module, std::string_view name) {
    GaugeHeader* header = module != nullptr ? module->FindGauge(name) : nullptr;
    if (header == nullptr) return nullptr;

    auto gauge = std::make_unique<PlacedGauge>();
    gauge->module = module;
    gauge->header = header;
    gauge->name = header->name;
    // Counts up with each placement, so gauges placed one after another get distinct install
    // values.
    gauge->installValue = kFirstInstallValue + placements_++;
    for (NeedleElement* needle : NeedleElements(*header)) gauge->needles.push_back({needle});
    PlacedGauge& g = *gauge;
    gauges_.push_back(std::move(gauge));

    // The service codes and the gauge's own callbacks run in this fixed order for every placement,
    // and each code is logged by SendService.
    SendService(g, 0);
    if (header->query) header->query();
    SendService(g, 1);
    SendService(g, 2);
    if (header->install) header->install(g.installValue);
    SendService(g, 3);
    SendService(g, 14);
    SendService(g, 4);
    if (header->initialise) header->initialise();
    SendService(g, 5);
    SendService(g, 8);
    if (header->generate) header->generate(g.installValue);
    SendService(g, 9);
    return &g;
}

void Sim::RemoveGauge(PlacedGauge* gauge) {
    auto owned = std::find_if(gauges_.begin(), gauges_.end(), [&](const auto& g) { return g.get() == gauge; });
    if (owned == gauges_.end()) return;
    // Code 12 is sent before the gauge's kill and code 13 after it. A gauge not owned here is
    // ignored.
    SendService(*gauge, 12);
    if (gauge->header->kill) gauge->header->kill();
    SendService(*gauge, 13);
    gauges_.erase(owned);
}

void Sim::SendService(PlacedGauge& gauge, int32_t code) {
    // Logged even when the gauge has no callback, so serviceCalls_ lists every code sent.
    serviceCalls_.push_back({gauge.header, code});
    if (gauge.header->callback) gauge.header->callback(gauge.header, code, 0);
}

void Sim::Update() {
    // Incremented first, so update n runs the timers up to its own time, UpdateTimeMs(n).
    ++updates_;
    TwPlatformRunUntil(UpdateTimeMs(updates_));
    // What placing the gauges started played up to the first update.
    if (updates_ == 1) MixAudio(updates_);
    // By index: a gauge callback cannot place or remove gauges, but keep the
    // loop safe if the list ever changes under it.
    for (size_t i = 0; i < gauges_.size(); ++i) UpdateGauge(*gauges_[i]);
    // Mixes ahead to the next update's frame, so the sound this update started is heard until
    // then.
    MixAudio(updates_ + 1);
}

// Each frame count is computed from the update number, not added up step by step, so truncation
// never accumulates. For example, at 44100 Hz and 18 updates a second, update 1 ends at frame
// 2450.
uint64_t Sim::AudioFrameOf(uint64_t update) const { return update * TwSoundOutputRate() / kUpdatesPerSecond; }

void Sim::MixAudio(uint64_t until) {
    // The frames up to that update's time: whatever rate the device runs
    // at, the sound keeps step with the clock.
    const uint64_t due = AudioFrameOf(until);
    // Only the frames not yet mixed; framesMixed_ moves on whether or not audio is captured.
    const size_t frames = static_cast<size_t>(due - framesMixed_);
    framesMixed_ = due;
    if (!captureAudio_) {
        TwSoundMix(nullptr, frames);
        return;
    }
    const size_t start = audio_.size();
    // Two samples per frame, for the left and right channels.
    audio_.resize(start + 2 * frames);
    TwSoundMix(audio_.data() + start, frames);
}

uint32_t Sim::audioRate() const { return TwSoundOutputRate(); }

bool Sim::WriteAudio(const std::string& path, std::string* error) const {
    return WriteWavFile(path, audio_, TwSoundOutputRate(), error);
}

bool Sim::SendNotice(const char* systemEvent, uint32_t data) {
    return TwSimConnectSendSystemEvent(systemEvent, data) != FALSE;
}

void Sim::SetSlew(bool slewing) { variables().Set(kSlewVariable, slewing ? 1.0 : 0.0); }

void Sim::UpdateGauge(PlacedGauge& gauge) {
    GaugeHeader* header = gauge.header;
    SendService(gauge, 6);
    if (header->update) header->update();
    for (NeedleState& needle : gauge.needles) {
        NeedleElement* element = needle.element;
        // A needle with no value callback reads 0.
        needle.value = element->valueCallback != nullptr ? element->valueCallback(element) : 0.0;
        const double target = NeedleSweepForValue(*element, needle.value);
        const double maxStep = static_cast<double>(element->maxDegreesPerSecond) / kUpdatesPerSecond;
        // A needle's first showing jumps straight to its target, and a rate of 0 means no limit.
        // Otherwise the needle moves at most maxDegreesPerSecond / kUpdatesPerSecond per update.
        // For example, at 90°/s and 18 updates a second that is 5° per update, so it goes from 0
        // to 30 in six updates.
        if (!needle.shown || element->maxDegreesPerSecond == 0) {
            needle.sweep = target;
        } else {
            needle.sweep += std::clamp(target - needle.sweep, -maxStep, maxStep);
        }
        // sweep stays continuous across turns, and only the shown angle is folded.
        needle.angle = FoldDegrees(needle.sweep);
        needle.shown = true;
    }
    SendService(gauge, 7);
    SendService(gauge, 10);
    if (header->draw) header->draw();
    SendService(gauge, 11);
}

void Sim::RunUpdates(int count) {
    for (int i = 0; i < count; ++i) Update();
}

// Rounds to whole updates, so a fraction of an update is either run as a whole update or not at
// all.
void Sim::RunFor(double seconds) { RunUpdates(static_cast<int>(std::lround(seconds * kUpdatesPerSecond))); }

uint64_t Sim::NowMs() const { return TwPlatformGetTime(); }

void Sim::OpenMainWindow() {
    // Calling it again while the window is open does nothing.
    if (mainWindow_ == nullptr) mainWindow_ = TwPlatformRegisterWindow(kMainWindowClass);
}

void Sim::CloseMainWindow() {
    if (mainWindow_ != nullptr) TwPlatformUnregisterWindow(mainWindow_);
    mainWindow_ = nullptr;
}

std::string Sim::Tooltip(const PlacedGauge& gauge) const {
    const char* tooltip = GaugeTooltip(*gauge.header);
    // A gauge without a tooltip gives an empty string.
    return tooltip != nullptr ? EvaluateTooltip(state_.calculator.variables, tooltip) : std::string();
}
