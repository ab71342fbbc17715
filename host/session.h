// A simulation session: the substitute simulator with the gauge modules
// loaded, their gauges placed on a panel and the aircraft builder's sound
// folder installed where the sound module looks for it, stepped update by
// update while an observer (observer.h) records what the modules do.
//
// The sound folder is not touched: the session lays out a simulator
// installation of its own in a temporary folder, with a working copy of the
// sound folder (its files linked, not copied) and an empty logfile.txt in
// it, so that the sound module logs the whole session. It is removed when
// the session ends. The host reads the builder's folder once for each load
// of the sound module, with the module's own reader (the check), and the
// run, the live panel and the session all take its items from there.
//
// Between updates a driver (a scenario, a person at a live panel) sets
// variables, writes sound commands, sends the simulator's notices, turns
// slew mode on or off, presses the test switches or reloads the panel; Step
// then runs one update, and the observer makes of its records:
//   - every variable the modules read or wrote in it, with its value after it;
//   - which sound buffer played, stopped or changed volume or pan, and for
//     which item;
//   - the sound module's enable-state changes;
//   - what became of every command written (SessionReport).
//
// One session at a time (a Sim is one at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "observer.h"
#include "panel_picture.h"
#include "protocol.h"
#include "session_report.h"
#include "sim.h"
#include "sound_targets.h"

struct SessionSetup {
    std::vector<std::string> modules;  // module files, loaded in this order
    std::vector<std::string> gauges;   // names, placed in this order; empty: every gauge of every module
    std::string soundFolder;           // the builder's sound folder; empty: an empty one
};

struct SessionError {
    std::string message;
    int module = -1;  // the SessionSetup::modules entry it is about, or -1
    int gauge = -1;   // the SessionSetup::gauges entry it is about, or -1
};

// The simulator's state as the session set it.
struct SimState {
    bool paused = false;
    bool running = true;
    bool slewing = false;
    bool soundOn = true;
    uint32_t view = 0;
};

class Session {
public:
    // Loads the modules, checks every gauge name, installs the sound folder
    // and places the gauges. Gives 0 and says what went wrong on failure.
    static std::unique_ptr<Session> Open(const SessionSetup& setup, SessionError* error);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Sim& sim() { return *sim_; }
    const Sim& sim() const { return *sim_; }
    // Time of the last update in seconds (0 before the first), and of the next.
    double now() const;
    double nextUpdateTime() const;
    uint64_t updates() const { return sim_->updates(); }

    // What the sound module reads from the folder (the module's own reader).
    const CheckReport& soundCheck() const { return check_; }
    const std::vector<SoundTarget>& targets() const { return targets_; }
    // The general settings' variable names; empty when not configured.
    const std::string& masterVariable() const { return master_; }
    const std::string& volumeRegister() const { return volumeRegister_; }
    const std::string& panRegister() const { return panRegister_; }

    // What the other gauges and the simulator do between updates.
    void SetVariable(std::string_view name, double value);
    std::optional<double> Variable(std::string_view name) const;
    // Writes the registers first when given (only where configured), then
    // the command value into the target's variable.
    void Command(size_t target, int32_t value, std::optional<int32_t> volume = {}, std::optional<int32_t> pan = {});
    // False when no master controller is configured (nothing is written).
    bool Master(int32_t value);
    void Notice(SimNotice notice, uint32_t view = 0);
    void Slew(bool on);
    void PressTest(TestSwitch test, double value = 2.0);
    // The panel closed and opened again: every gauge gets its pre-kill and
    // is placed anew (connect to window, pre-initialise, ...), in the same
    // order; the modules stay loaded.
    void Reload();
    // The sound module unloaded and loaded again, with the sound folder
    // linked anew (files added since are found) and read again: an edited
    // twsound.cfg or WAV file is what the module now plays. Its gauges keep
    // their places; the other modules are not touched. The new module is
    // told the simulator's state (pause, sim stop, sound off, view) as it
    // is. Commands still waiting are discarded. False (and why) when no
    // module has the sound gauge, or the module or folder cannot be had
    // again (what could be done is done).
    bool ReloadSoundModule(std::string* error);
    const SimState& state() const { return state_; }

    // One update, observed.
    void Step();
    // The variables the modules read or wrote in the last update (in the
    // order first touched); after Open, those of placing the gauges.
    const std::vector<VariableSample>& lastVariables() const { return observer_->lastVariables(); }
    // The sound mixed since the last call (interleaved stereo, 16-bit), in
    // step with simulated time: the sound of the whole session, taken call
    // by call, starts at time 0.
    std::vector<int16_t> TakeAudio();
    uint32_t audioRate() const { return sim_->audioRate(); }
    // The sounds playing after the last update, by name.
    std::vector<std::string> PlayingNow() const { return observer_->PlayingNow(); }
    // Each target's sound buffer, in the order of targets().
    std::vector<ItemSound> ItemSounds() const { return observer_->ItemSounds(); }

    // The gauges in placing order (0 where a gauge could not be placed again).
    const std::vector<PlacedGauge*>& placedGauges() const { return gauges_; }
    // The builder's sound folder (absolute); empty when there is none.
    const std::filesystem::path& soundFolder() const { return soundFolder_; }

    // The strip over the panel: the time, the simulator's state, the sounds
    // playing.
    PanelStrip Strip() const;
    // The visible gauges in placing order, four to a row, under the strip
    // (session_picture.cpp; the Windows build draws nothing yet).
    RenderedGauge RenderPanel(double scale);

    // The report so far; Finish closes the sounds still playing and names
    // the commands never taken.
    const SessionReport& report() const { return observer_->report(); }
    void Finish();

    // The sound module's log of this session.
    std::filesystem::path logPath() const;

private:
    Session() = default;
    bool Install(const std::string& soundFolder, std::string* error);
    bool LinkSoundFolder(std::string* error);
    void ReadFolder();
    std::filesystem::path installedFolder() const;
    void Watch(bool on);

    std::filesystem::path root_;  // the simulator installation
    std::filesystem::path soundFolder_;
    std::unique_ptr<Sim> sim_;
    std::unique_ptr<Observer> observer_;
    std::vector<PlacedGauge*> gauges_;
    CheckReport check_;
    std::vector<SoundTarget> targets_;
    std::string master_, volumeRegister_, panRegister_;
    SimState state_;
    // RenderPanel's, freed by what session_picture.cpp gives it, so that a
    // build without the drawing code has none to call.
    std::unique_ptr<PanelPicture, void (*)(PanelPicture*)> picture_{nullptr, nullptr};
};
