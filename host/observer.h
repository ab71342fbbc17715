// What a session sees the modules do, made into its report: which sound
// played when and how, what became of every command written, the sound
// module's enable-state changes, the press-to-test runs, and what looks like
// a mistake.
//
// It learns it from records made at the source, in the order the modules
// make them, never from texts the host formatted or from the module's log:
//   - every variable access, as the calculator-code evaluator parsed it;
//   - every DirectSound call: its device or buffer, method, arguments and
//     result;
//   - every call on a WAV file, which tells which file the module reads;
// from what the session did (commands written, notices the module received,
// test switches pressed), and from the sound device's buffers, looked at
// after each update (which play, how far they got, their volume and pan).
//
// Which item a buffer belongs to is known: the buffer the module asks for
// right after opening an item's WAV file, or going back to the start of it,
// is that item's; and the calls the module makes between reading an item's
// variable and writing -1 back belong to that item.
//
// The enable state is known from what the module was told and what it read:
// every update the sound module reads the slew variable, and sounds are
// enabled while it was told no pause, no sim stop and no sound off, and it
// read no slew. When that changes, the module stops every sound and resets
// every command on that update.
#pragma once

#include <control_mmio.h>
#include <control_sound.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "calculator_code.h"
#include "protocol.h"
#include "session_report.h"
#include "sound_targets.h"

struct PlacedGauge;
class VariableStore;

// What the sound module's buffer for an item is doing.
struct ItemSound {
    bool loaded = false;   // the module holds a sound buffer for it
    bool playing = false;
    bool looping = false;  // playing, looped
    int32_t volume = 0;    // hundredths of a decibel
    int32_t pan = 0;
    uint32_t buffer = 0;   // the sound device's number for it
};

struct VariableSample {
    std::string name;             // as the module first spelt it: "L:apustart,number"
    std::optional<double> value;  // after the update; nothing for an aircraft variable the simulator
                                  // does not know (a local never written reads 0)
    bool read = false;
    bool written = false;
};

class Observer {
public:
    explicit Observer(const VariableStore& variables) : variables_(variables) {}

    // A sound module was loaded (or loaded again) that reads `targets` from
    // `folder` (where it finds its sound folder, as this system's path),
    // with its master controller (empty: none). It knows nothing of buffers
    // and files yet, and starts enabled.
    void ModuleLoaded(const std::vector<SoundTarget>& targets, const std::string& masterVariable,
                      const std::filesystem::path& folder);

    // The records, as they are made.
    void Access(const CodeAccess& access);
    void SoundCall(const TwSoundCallRecord& call);
    void FileCall(const TwMmioCallRecord& call);

    // What the session does. `time` is that of the update that first sees it.
    void CommandWritten(size_t target, int32_t value, std::optional<int32_t> volume, std::optional<int32_t> pan,
                        double time);
    void MasterWritten(int32_t value, double time);
    // A notice given to the sound module (`received`: it was subscribed).
    void Delivered(SimNotice notice, bool received);
    // A change of the simulator, named among the causes of the next
    // enable-state change ("pause", "panel reload").
    void Noted(const std::string& change);
    void TestPressed(TestSwitch test, double value, double time);
    // The commands still waiting were lost with the module that would have
    // taken them.
    void DiscardPending(double time, const std::string& why);

    // The time the records that come now belong to: an update's, or the
    // last one's between updates.
    void At(double time) { time_ = time; }
    // What came since the last time: the variables' values, what became of
    // the commands, the buffers that started, changed or fell silent.
    void Settle();
    // The same at the end of update `updates`, with the test switches.
    void EndUpdate(uint64_t updates);
    // Closes the sounds still playing and names what never happened.
    void Finish(uint64_t updates, const std::vector<PlacedGauge*>& gauges);

    const SessionReport& report() const { return report_; }
    const std::vector<VariableSample>& lastVariables() const { return lastVariables_; }
    std::vector<std::string> PlayingNow() const;
    // Each target's sound buffer, in the order of the targets.
    std::vector<ItemSound> ItemSounds() const;

private:
    // What the module did for one item's command in this stretch.
    struct Window {
        bool played = false;
        std::optional<LONG> playFailure;  // the result of a refused Play
        std::optional<int64_t> volume, pan;  // last set
        std::string registerWrite;        // a read command's answer
    };
    struct Write {
        std::string key;
        double value;
        bool transition;  // written on an enable-state change
    };
    struct OpenPlay {
        size_t play;           // index into report_.plays
        uint64_t startFrames;  // the buffer's frames played when it started
        uint32_t rate;
    };
    struct OpenTest {
        size_t run;  // index into report_.tests
        std::string variable;
    };

    int TargetOfKey(const std::string& key) const;
    void AddFinding(double time, const std::string& kind, const std::string& text);
    void NoteRead(const CodeAccess& access);
    void SettleWrites();
    void Resolve(CommandRecord& command, const Write& write);
    void PollBuffers();
    void PollTests();

    const VariableStore& variables_;
    double time_ = 0.0;
    SessionReport report_;

    // The module and its folder.
    std::vector<SoundTarget> targets_;
    std::map<std::string, int> targetByKey_;
    std::string masterVariable_, masterKey_;
    std::filesystem::path folder_;
    std::map<uint32_t, int> fileTarget_;    // an open WAV file -> its item
    uint32_t reading_ = 0;                  // the file the module touched last, until a sound call
    std::map<uint32_t, int> bufferTarget_;  // buffer -> its item
    std::map<int, LONG> bufferRefused_;     // item -> DirectSound's answer when it refused the item's buffer
    std::set<uint32_t> liveDevices_;        // the sound devices made and not yet released

    // The enable state, as the module was told it and read it.
    bool paused_ = false, running_ = true, soundOn_ = true;
    bool enabled_ = true;
    bool transition_ = false;          // the module is stopping everything for a change of it
    std::vector<std::string> changes_;  // since the last update

    // This stretch's records.
    int item_ = -1;  // the item whose command the module is running
    bool inMaster_ = false;
    std::map<int, Window> windows_;
    std::vector<Write> writes_;
    std::vector<std::string> itemReads_;
    std::vector<VariableSample> samples_;
    std::map<std::string, size_t> sampleOf_;
    std::map<uint32_t, std::string> stopCause_;  // this stretch's Stop calls
    std::vector<VariableSample> lastVariables_;
    std::map<std::string, std::string> spelling_;  // variable key -> first spelling

    std::map<uint32_t, uint64_t> framesSeen_;       // frames played at the last look
    std::map<uint32_t, OpenPlay> playing_;          // buffer -> its open play
    std::map<std::string, size_t> pendingCommand_;  // variable key -> index into report_.commands
    std::vector<OpenTest> openTests_;
    bool finished_ = false;
};
