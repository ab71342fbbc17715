#include "session.h"

#include <control_files.h>
#include <control_mmio.h>
#include <control_sound.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "system_path.h"

namespace fs = std::filesystem;

namespace {

void WatchSoundCall(const TwSoundCallRecord* call, void* observer) { static_cast<Observer*>(observer)->SoundCall(*call); }
void WatchFileCall(const TwMmioCallRecord* call, void* observer) { static_cast<Observer*>(observer)->FileCall(*call); }

// A folder of the session's own below the system's temporary folder (only
// its owner may enter it where the system has such permissions).
bool MakeTemporaryFolder(fs::path* made, std::string* error) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = fs::current_path(ec);
    // A name nobody else took: tried until one is free.
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        char name[32];
        std::snprintf(name, sizeof name, "twsim-%06llx", static_cast<unsigned long long>(seed >> 40));
        const fs::path folder = temp / name;
        if (fs::create_directory(folder, ec)) {
            fs::permissions(folder, fs::perms::owner_all, ec);
            *made = folder;
            return true;
        }
        if (ec) break;
    }
    *error = "cannot make a temporary folder in " + systempath::Text(temp) + (ec ? ": " + ec.message() : std::string());
    return false;
}

}  // namespace

std::unique_ptr<Session> Session::Open(const SessionSetup& setup, SessionError* error) {
    auto fail = [&](std::string message, int module = -1, int gauge = -1) -> std::unique_ptr<Session> {
        if (error != nullptr) *error = {std::move(message), module, gauge};
        return nullptr;
    };
    std::unique_ptr<Session> session(new Session);
    std::string why;
    if (!session->Install(setup.soundFolder, &why)) return fail(why);

    session->sim_ = std::make_unique<Sim>();
    Sim& sim = *session->sim_;
    sim.KeepCodeLog(false);
    session->observer_ = std::make_unique<Observer>(sim.variables());
    session->ReadFolder();
    session->Watch(true);

    std::vector<LoadedModule*> modules;
    for (size_t i = 0; i < setup.modules.size(); ++i) {
        LoadedModule* module = sim.LoadModule(setup.modules[i], &why);
        if (module == nullptr) return fail("cannot load " + setup.modules[i] + ": " + why, static_cast<int>(i));
        modules.push_back(module);
    }
    std::vector<std::pair<LoadedModule*, std::string>> placing;
    if (setup.gauges.empty()) {
        for (LoadedModule* module : modules) {
            for (GaugeHeader* header : module->Gauges()) {
                if (header->name != nullptr) placing.emplace_back(module, header->name);
            }
        }
    }
    for (size_t i = 0; i < setup.gauges.size(); ++i) {
        const auto owner = std::find_if(modules.begin(), modules.end(),
                                        [&](LoadedModule* m) { return m->FindGauge(setup.gauges[i]) != nullptr; });
        if (owner == modules.end()) {
            std::string known;
            for (LoadedModule* module : modules) {
                for (GaugeHeader* header : module->Gauges()) {
                    if (header->name == nullptr) continue;
                    known += (known.empty() ? "" : ", ") + std::string(header->name);
                }
            }
            return fail("no module has a gauge named \"" + setup.gauges[i] + "\" (the gauges are: " + known + ")", -1,
                        static_cast<int>(i));
        }
        placing.emplace_back(*owner, setup.gauges[i]);
    }
    for (const auto& [module, name] : placing) session->gauges_.push_back(sim.PlaceGauge(module, name));
    sim.CaptureAudio(true);
    session->observer_->Settle();
    return session;
}

// The records the modules make go to the observer as they are made.
void Session::Watch(bool on) {
    if (on) {
        Observer* observer = observer_.get();
        sim_->WatchCode([observer](const CodeAccess& access) { observer->Access(access); });
        TwSoundWatchCalls(WatchSoundCall, observer);
        TwMmioWatchCalls(WatchFileCall, observer);
    } else {
        sim_->WatchCode(nullptr);
        TwSoundWatchCalls(nullptr, nullptr);
        TwMmioWatchCalls(nullptr, nullptr);
    }
}

// What the module will read: the builder's folder, through the module's own
// configuration and WAV reader (the module reads the working copy, whose
// files are the folder's). The observer learns the items it will see.
void Session::ReadFolder() {
    check_ = RunCheck(systempath::Text(soundFolder_.empty() ? installedFolder() : soundFolder_));
    targets_ = SoundTargets(check_);
    master_ = SettingVariable(check_, "mastercontroller");
    volumeRegister_ = SettingVariable(check_, "buffervolwrite");
    panRegister_ = SettingVariable(check_, "bufferpanwrite");
    observer_->ModuleLoaded(targets_, master_, installedFolder());
}

fs::path Session::installedFolder() const { return root_ / "sim" / "Sound" / "Tarnwick_HX8"; }

bool Session::Install(const std::string& soundFolder, std::string* error) {
    if (!MakeTemporaryFolder(&root_, error)) return false;
    const fs::path folder = installedFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot make " + systempath::Text(folder) + ": " + ec.message();
        return false;
    }
    if (!soundFolder.empty()) {
        const fs::path source = fs::absolute(systempath::FromText(soundFolder), ec);
        if (ec || !fs::is_directory(source, ec)) {
            *error = "the sound folder " + soundFolder + " is not a folder";
            return false;
        }
        soundFolder_ = source;
        if (!LinkSoundFolder(error)) return false;
    }
    // The module logs only when the file is there when it sets up.
    std::ofstream(folder / "logfile.txt").close();
    TwPlatformResetFiles();
    TwPlatformSetExecutablePath(systempath::Text(root_ / "sim" / "fs.exe").c_str());
    return true;
}

bool Session::LinkSoundFolder(std::string* error) {
    const fs::path folder = installedFolder();
    std::error_code ec;
    // What an earlier linking left, but the session's log.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (strcasecmp(systempath::Text(it->path().filename()).c_str(), "logfile.txt") == 0) continue;
        fs::remove_all(it->path(), ec);  // a link goes, not what it points to
        if (ec) break;
    }
    if (ec) {
        *error = "cannot empty the working copy " + systempath::Text(folder) + ": " + ec.message();
        return false;
    }
    const fs::path& source = soundFolder_;
    // The files are linked, not copied: a sound folder may be large, and
    // the module only reads them.
    for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Lexically: a linked folder's own path is where it goes.
        const fs::path relative = it->path().lexically_relative(source);
        const fs::path target = folder / relative;
        if (it.depth() == 0 && strcasecmp(systempath::Text(relative).c_str(), "logfile.txt") == 0) {
            continue;  // the session's own log takes its place
        } else if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::create_directories(target, ec);
        } else {
            // A file, or a linked folder (which the walk does not enter):
            // linked as a whole.
            fs::create_symlink(it->path(), target, ec);
            if (ec && it->is_regular_file()) fs::copy_file(it->path(), target, ec);
        }
        if (ec) break;
    }
    if (ec) {
        *error = "cannot install the sound folder " + systempath::Text(source) + ": " + ec.message();
        return false;
    }
    return true;
}

Session::~Session() {
    if (sim_) Watch(false);
    sim_.reset();
    TwPlatformResetFiles();
    if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

double Session::now() const { return static_cast<double>(UpdateTimeMs(sim_->updates())) / 1000.0; }

double Session::nextUpdateTime() const { return static_cast<double>(UpdateTimeMs(sim_->updates() + 1)) / 1000.0; }

fs::path Session::logPath() const { return installedFolder() / "logfile.txt"; }

void Session::SetVariable(std::string_view name, double value) { sim_->variables().Set(name, value); }

std::optional<double> Session::Variable(std::string_view name) const {
    const auto found = sim_->variables().Find(name);
    if (!found) return std::nullopt;
    return found->value;
}

void Session::Command(size_t target, int32_t value, std::optional<int32_t> volume, std::optional<int32_t> pan) {
    if (target >= targets_.size()) return;
    if (volumeRegister_.empty()) volume.reset();
    if (panRegister_.empty()) pan.reset();
    if (volume) SetVariable(volumeRegister_, *volume);
    if (pan) SetVariable(panRegister_, *pan);
    observer_->CommandWritten(target, value, volume, pan, nextUpdateTime());
    SetVariable(targets_[target].variable, value);
}

bool Session::Master(int32_t value) {
    if (master_.empty()) return false;
    observer_->MasterWritten(value, nextUpdateTime());
    SetVariable(master_, value);
    return true;
}

void Session::Notice(SimNotice notice, uint32_t view) {
    bool received = false;
    switch (notice) {
        case SimNotice::Pause: received = sim_->Pause(true), state_.paused = true; break;
        case SimNotice::Unpause: received = sim_->Pause(false), state_.paused = false; break;
        case SimNotice::SimStop: received = sim_->SimStop(), state_.running = false; break;
        case SimNotice::SimStart: received = sim_->SimStart(), state_.running = true; break;
        case SimNotice::SoundOff: received = sim_->SoundSwitch(false), state_.soundOn = false; break;
        case SimNotice::SoundOn: received = sim_->SoundSwitch(true), state_.soundOn = true; break;
        case SimNotice::View: received = sim_->View(view), state_.view = view; break;
    }
    observer_->Delivered(notice, received);
    observer_->Noted(notice == SimNotice::View ? "view " + std::to_string(view) : NoticeNamed(notice).shown);
}

void Session::Slew(bool on) {
    sim_->SetSlew(on);
    state_.slewing = on;
    observer_->Noted(on ? "slew on" : "slew off");
}

void Session::PressTest(TestSwitch test, double value) {
    SetVariable(TestSwitchNamed(test).variable, value);
    observer_->TestPressed(test, value, nextUpdateTime());
}

void Session::Reload() {
    std::vector<std::pair<LoadedModule*, std::string>> placed;
    for (const auto& gauge : sim_->gauges()) placed.emplace_back(gauge->module, gauge->name);
    while (!sim_->gauges().empty()) sim_->RemoveGauge(sim_->gauges().back().get());
    gauges_.clear();
    for (const auto& [module, name] : placed) gauges_.push_back(sim_->PlaceGauge(module, name));
    observer_->Noted("panel reload");
}

bool Session::ReloadSoundModule(std::string* error) {
    LoadedModule* sound = nullptr;
    for (const auto& module : sim_->modules()) {
        if (module->FindGauge(kSoundGaugeName) != nullptr) sound = module.get();
    }
    if (sound == nullptr) {
        *error = "no sound module is loaded";
        return false;
    }
    const std::string path = sound->path();
    std::vector<std::pair<size_t, std::string>> places;  // the sound module's gauges in the panel
    for (size_t i = 0; i < gauges_.size(); ++i) {
        if (gauges_[i] != nullptr && gauges_[i]->module == sound) places.emplace_back(i, gauges_[i]->name);
    }

    // Out: its gauges get their pre-kill, the module its stop routine. What
    // it did on the way belongs to the old items, and is settled with them.
    sim_->UnloadModule(sound);
    for (const auto& [index, name] : places) gauges_[index] = nullptr;
    observer_->Settle();
    observer_->DiscardPending(nextUpdateTime(), "discarded: the sound module was reloaded before it took it");

    // The folder as it is now: new files linked in, and the module's own
    // reader run again.
    std::string why;
    const bool linked = soundFolder_.empty() || LinkSoundFolder(&why);
    Watch(false);  // the check's own reading is not the module's
    ReadFolder();
    Watch(true);

    // In again, its gauges where they were. The simulator's state is told
    // to the new module as it is, so that a paused panel stays silent.
    LoadedModule* reloaded = sim_->LoadModule(path, error);
    if (reloaded == nullptr) return false;
    for (const auto& [index, name] : places) gauges_[index] = sim_->PlaceGauge(reloaded, name);
    if (state_.paused) observer_->Delivered(SimNotice::Pause, sim_->Pause(true));
    if (!state_.running) observer_->Delivered(SimNotice::SimStop, sim_->SimStop());
    if (!state_.soundOn) observer_->Delivered(SimNotice::SoundOff, sim_->SoundSwitch(false));
    if (state_.view != 0) sim_->View(state_.view);
    observer_->Noted("sound module reload");
    observer_->Settle();
    if (!linked) {
        *error = why;
        return false;
    }
    return true;
}

void Session::Step() {
    observer_->At(nextUpdateTime());
    sim_->Update();
    observer_->EndUpdate(sim_->updates());
    // The texts of the sound calls are for tests; a session does not keep them.
    TwSoundClearCalls();
}

std::vector<int16_t> Session::TakeAudio() { return sim_->TakeAudio(); }

void Session::Finish() { observer_->Finish(sim_->updates(), gauges_); }

PanelStrip Session::Strip() const {
    PanelStrip strip;
    strip.time = TimeText(now());
    if (state_.paused) strip.status += "paused  ";
    if (!state_.running) strip.status += "sim stopped  ";
    if (state_.slewing) strip.status += "slewing  ";
    if (!state_.soundOn) strip.status += "sound off  ";
    for (const std::string& name : PlayingNow()) strip.playing += (strip.playing.empty() ? "playing: " : ", ") + name;
    return strip;
}
