/*
 * Turns the records the modules make, in the order they make them, into the session's report.
 * Access (through NoteRead), FileCall and SoundCall tie each call to an item through item_,
 * reading_, fileTarget_ and bufferTarget_. CommandWritten and MasterWritten open one pending
 * command per variable key. Settle, run by EndUpdate after each update's records, resolves those
 * commands from the idle values written back and turns the sound device's buffers into plays.
 * ModuleLoaded must come before a module's records, At before each batch of records, and Finish
 * last; it runs only once and explains every command still pending.
 */
#include "observer.h"

#include <native_path.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim.h"
#include "sound_formats.h"
#include "system_path.h"

namespace {

// Built on the first call and kept, then compared against every read in NoteRead.
const std::string& SlewKey() {
    static const std::string key = VariableKey(kSlewVariable);
    return key;
}

// Paths as the module writes them and as this system does: the same file
// when they are the same with slashes for backslashes, without regard to
// case (as Windows compares them).
bool SamePath(const std::string& a, const std::string& b) {
    // Both sides go through Translated before the case-blind compare, so the module's spelling and
    // the path built from folder_ are compared in the same form.
    return strcasecmp(Translated(a.c_str()).c_str(), Translated(b.c_str()).c_str()) == 0;
}

// Shows a result as eight uppercase hex digits; the cast to unsigned keeps the bits of a negative
// LONG, so -1 prints as FFFFFFFF.
std::string Hresult(LONG result) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

void Observer::ModuleLoaded(const std::vector<SoundTarget>& targets, const std::string& masterVariable,
                            const std::filesystem::path& folder) {
    targets_ = targets;
    targetByKey_.clear();
    // If two targets share a key, emplace keeps the first target's index.
    for (size_t i = 0; i < targets_.size(); ++i) targetByKey_.emplace(VariableKey(targets_[i].variable), static_cast<int>(i));
    masterVariable_ = masterVariable;
    masterKey_ = VariableKey(masterVariable);
    folder_ = folder;
    // File, buffer, refusal, stop-cause and frame maps are emptied because the new module's
    // handles start afresh.
    fileTarget_.clear();
    reading_ = 0;
    bufferTarget_.clear();
    bufferRefused_.clear();
    stopCause_.clear();
    framesSeen_.clear();
    // The module starts enabled, so the told state is reset to agree with enabled_ = true.
    paused_ = false, running_ = true, soundOn_ = true;
    enabled_ = true;
}

int Observer::TargetOfKey(const std::string& key) const {
    const auto found = targetByKey_.find(key);
    // -1 for a key that is no target; callers test for < 0.
    return found == targetByKey_.end() ? -1 : found->second;
}

void Observer::AddFinding(double time, const std::string& kind, const std::string& text) {
    report_.findings.push_back({time, kind, text});
}

// ---------------------------------------------------------------- records

void Observer::Access(const CodeAccess& access) {
    const std::string& key = access.name.key;
    // emplace never overwrites, so a key keeps the first spelling seen in any update.
    const std::string& spelling = spelling_.emplace(key, access.spelling).first->second;
    // The first access to a key in this stretch appends a sample with no value; Settle fills the
    // value in.
    auto [at, added] = sampleOf_.emplace(key, samples_.size());
    if (added) samples_.push_back({spelling, std::nullopt, false, false});
    VariableSample& sample = samples_[at->second];
    (access.write ? sample.written : sample.read) = true;
    if (!access.write) {
        NoteRead(access);
        return;
    }
    // The transition flag is kept with each write so SettleWrites can tell a reset from an
    // acknowledgement.
    writes_.push_back({key, access.value, transition_});
    // During an item's command, a write into a variable that is neither a target nor the master is
    // taken as that item's answer; the last such write wins.
    if (item_ >= 0 && TargetOfKey(key) < 0 && key != masterKey_) {
        windows_[item_].registerWrite = NumberText(access.value) + " into " + spelling;
    }
}

void Observer::NoteRead(const CodeAccess& access) {
    const std::string& key = access.name.key;
    if (key == SlewKey()) {
        // The sound module's first read of an update: the enable state it
        // computes from what it was told and this value (as its integer).
        const bool slewing = std::fabs(access.value) >= 1.0;
        // For example, paused_ set and a slew read of 0 give false; with enabled_ still true, that
        // is a transition.
        const bool enabled = !paused_ && running_ && soundOn_ && !slewing;
        // transition_ stays set until Settle clears it, so the writes and Stop calls later in this
        // update are marked as part of the reset.
        transition_ = enabled != enabled_;
        if (transition_) {
            enabled_ = enabled;
            std::string causes;
            // The causes are joined with ", ", as in "pause, panel reload"; changes_ holds those
            // noted since the last update.
            for (const std::string& change : changes_) causes += (causes.empty() ? "" : ", ") + change;
            report_.transitions.push_back({time_, enabled, causes});
        }
    } else if (!masterKey_.empty() && key == masterKey_) {
        // Reading the master ends any item's window.
        inMaster_ = true;
        item_ = -1;
    } else if (const int t = TargetOfKey(key); t >= 0) {
        // Reading a target's variable opens its window: buffer calls from here on are credited to
        // this item.
        item_ = t;
        inMaster_ = false;
        // Kept so SettleWrites can find values the module read and left in place.
        itemReads_.push_back(key);
    }
}

void Observer::FileCall(const TwMmioCallRecord& call) {
    // Set on every file call, Close included; the next sound call decides whether a buffer follows
    // it.
    reading_ = call.file;
    if (call.method == TwMmioMethod::Close) {
        fileTarget_.erase(call.file);
        return;
    }
    // Only an Open with a file handle and a path can tie a file to an item.
    if (call.method != TwMmioMethod::Open || call.file == 0 || call.path == nullptr) return;
    // The item whose WAV file it is; of several items on one file, the
    // first that holds none open (the module opens them in slot order).
    for (size_t t = 0; t < targets_.size(); ++t) {
        // Targets without a slot are never read by the module, so they cannot own a file.
        if (!targets_[t].slot ||
            !SamePath(systempath::Text(folder_ / Translated(targets_[t].wavName.c_str())), call.path)) {
            continue;
        }
        // An item already holding an open file is skipped: if items 2 and 5 share one WAV, the
        // first open goes to 2 and a second open, while that one is still open, goes to 5.
        const bool holds = std::any_of(fileTarget_.begin(), fileTarget_.end(),
                                       [&](const auto& entry) { return entry.second == static_cast<int>(t); });
        if (holds) continue;
        fileTarget_[call.file] = static_cast<int>(t);
        return;
    }
}

void Observer::SoundCall(const TwSoundCallRecord& call) {
    using M = TwSoundMethod;
    // liveDevices_ gains each device created and loses a device whose Release returns 0; Resolve
    // uses an empty set to explain a missing buffer.
    if (call.method == M::DirectSoundCreate && call.made != 0) liveDevices_.insert(call.made);
    if (call.object == TwSoundObject::Device && call.method == M::Release && call.result == 0) liveDevices_.erase(call.id);
    if (call.method == M::CreateSoundBuffer) {
        // A buffer asked for right after an item's file call is that item's; a success also clears
        // an earlier refusal for the item.
        if (const auto file = fileTarget_.find(reading_); reading_ != 0 && file != fileTarget_.end()) {
            if (call.made != 0) {
                bufferTarget_[call.made] = file->second;
                bufferRefused_.erase(file->second);
            } else {
                bufferRefused_[file->second] = call.result;
            }
        }
    }
    // Cleared after any sound call, so only the first buffer after a file call is tied to that
    // file.
    reading_ = 0;  // the next buffer asked for is another file's
    if (call.object != TwSoundObject::Buffer) return;
    if (item_ >= 0) {
        // Any buffer call inside an item's window gives that buffer to the item, which covers
        // buffers made before the file records.
        bufferTarget_[call.id] = item_;
        Window& window = windows_[item_];
        if (call.method == M::Play) {
            if (call.result == DS_OK) {
                window.played = true;
            } else {
                window.playFailure = call.result;
            }
        }
        // arguments[0] holds the value passed; the last Set in the window is the one reported.
        if (call.method == M::SetVolume) window.volume = call.arguments[0];
        if (call.method == M::SetPan) window.pan = call.arguments[0];
    }
    if (call.method == M::Stop) {
        // The cause is chosen in order: the enable-state reset first, then the master's stop all,
        // then an item's command.
        stopCause_[call.id] = transition_ ? "enable-state change"
                              : inMaster_ ? "stop all"
                              : item_ >= 0 ? "stop command"
                                           : "stopped";
    }
}

// ---------------------------------------------------------------- the session's actions

void Observer::CommandWritten(size_t target, int32_t value, std::optional<int32_t> volume, std::optional<int32_t> pan,
                              double time) {
    // target must be an index into the targets from ModuleLoaded.
    const SoundTarget& t = targets_[target];
    const std::string key = VariableKey(t.variable);
    // A command still pending in the same variable was never taken; it becomes Replaced.
    if (const auto pending = pendingCommand_.find(key); pending != pendingCommand_.end()) {
        CommandRecord& earlier = report_.commands[pending->second];
        // A result already set means SettleWrites found the value read and left, so no second
        // finding is made; the result only grows.
        const bool ignored = !earlier.result.empty();  // never going to be taken anyway
        earlier.outcome = CommandOutcome::Replaced;
        earlier.resolvedAt = time;
        earlier.result = ignored ? earlier.result + ", then written over" : "written over before the module took it";
        if (!ignored) {
            AddFinding(earlier.time, "replaced",
                       t.name + " " + earlier.meaning + " (" + std::to_string(earlier.value) + ") at " +
                           TimeText(earlier.time) + " was written over by " + std::to_string(value) + " at " +
                           TimeText(time) + " before the module took it");
        }
    }
    CommandRecord record;
    record.time = time;
    record.target = t.name;
    record.variable = t.variable;
    record.value = value;
    record.meaning = ItemCommandMeaning(value);
    record.volume = volume;
    record.pan = pan;
    // Holds at most one pending command per key, as an index into report_.commands.
    pendingCommand_[key] = report_.commands.size();
    report_.commands.push_back(std::move(record));
}

void Observer::MasterWritten(int32_t value, double time) {
    // Same replacement as for items, but a master command has no ignored case to check.
    if (const auto pending = pendingCommand_.find(masterKey_); pending != pendingCommand_.end()) {
        CommandRecord& earlier = report_.commands[pending->second];
        earlier.outcome = CommandOutcome::Replaced;
        earlier.resolvedAt = time;
        earlier.result = "written over before the module took it";
        AddFinding(earlier.time, "replaced",
                   "master " + earlier.meaning + " at " + TimeText(earlier.time) + " was written over at " +
                       TimeText(time) + " before the module took it");
    }
    CommandRecord record;
    record.time = time;
    record.target = "master";
    record.master = true;
    record.variable = masterVariable_;
    record.value = value;
    record.meaning = MasterCommandMeaning(value);
    pendingCommand_[masterKey_] = report_.commands.size();
    report_.commands.push_back(std::move(record));
}

void Observer::Delivered(SimNotice notice, bool received) {
    // A notice the module was not subscribed to cannot change what it computes.
    if (!received) return;
    switch (notice) {
        case SimNotice::Pause: paused_ = true; break;
        case SimNotice::Unpause: paused_ = false; break;
        case SimNotice::SimStop: running_ = false; break;
        case SimNotice::SimStart: running_ = true; break;
        case SimNotice::SoundOff: soundOn_ = false; break;
        case SimNotice::SoundOn: soundOn_ = true; break;
        // View has no part in the enable state.
        case SimNotice::View: break;
    }
}

// Cleared in EndUpdate; NoteRead names these as causes when the enable state changes.
void Observer::Noted(const std::string& change) { changes_.push_back(change); }

void Observer::TestPressed(TestSwitch test, double value, double time) {
    const TestSwitchName& name = TestSwitchNamed(test);
    report_.tests.push_back({time, name.shown, name.variable, value, std::nullopt});
    // The test stays open, with returnedAt empty, until PollTests sees its variable at 1.0.
    openTests_.push_back({report_.tests.size() - 1, name.variable});
}

// Each pending command is marked Discarded with the reason, and no finding is made.
void Observer::DiscardPending(double time, const std::string& why) {
    for (const auto& [key, index] : pendingCommand_) {
        CommandRecord& command = report_.commands[index];
        command.outcome = CommandOutcome::Discarded;
        command.resolvedAt = time;
        command.result = why;
    }
    pendingCommand_.clear();
}

// ---------------------------------------------------------------- settling

void Observer::Settle() {
    for (const auto& [key, index] : sampleOf_) {
        if (const auto found = variables_.All().find(key); found != variables_.All().end()) {
            // Each key touched this stretch takes its value after the update from the store.
            samples_[index].value = found->second.value;
        } else if (key[0] == 'L') {
            samples_[index].value = 0.0;  // locals read 0 until written
        }
    }
    // Moved out, then cleared, so samples_ is surely empty for the next stretch.
    lastVariables_ = std::move(samples_);
    samples_.clear();
    sampleOf_.clear();
    // Runs before windows_ and writes_ are cleared, since Resolve reads both.
    SettleWrites();
    windows_.clear();
    writes_.clear();
    itemReads_.clear();
    item_ = -1;
    inMaster_ = false;
    transition_ = false;
    // Runs before stopCause_ is cleared, since it names why each play ended.
    PollBuffers();
    stopCause_.clear();
}

void Observer::SettleWrites() {
    // What became of the commands waiting in the variables written.
    for (const Write& write : writes_) {
        const auto pending = pendingCommand_.find(write.key);
        if (pending == pendingCommand_.end()) continue;
        const bool master = write.key == masterKey_;
        // Only the idle value counts as taken: with item command 3 pending, the module's write of
        // kItemIdle resolves it, while any other write is passed over.
        if (write.value != (master ? kMasterIdle : kItemIdle)) continue;
        CommandRecord& command = report_.commands[pending->second];
        // Erased before Resolve, so a second idle write to the same key in this stretch resolves
        // nothing.
        pendingCommand_.erase(pending);
        Resolve(command, write);
    }
    // A value the module read and left where it was: it is not a command.
    for (const std::string& key : itemReads_) {
        const auto pending = pendingCommand_.find(key);
        if (pending == pendingCommand_.end()) continue;
        CommandRecord& command = report_.commands[pending->second];
        // A key can be read several times; a set result keeps the finding from repeating.
        if (IsItemCommand(command.value) || !command.result.empty()) continue;
        command.result = "ignored by the module";
        AddFinding(command.time, "ignored-value",
                   command.target + " " + std::to_string(command.value) + " at " + TimeText(command.time) +
                       " is not a command the module knows (0 to 8): " +
                       (command.value < 0 ? std::string("negative values are the idle state, and nothing is done")
                                          : std::string("it does nothing and leaves the value in the variable, "
                                                        "so the command is never acknowledged")));
    }
}

// The module wrote the idle value back into the command's variable.
void Observer::Resolve(CommandRecord& command, const Write& write) {
    // Resolved at the update's time, not at the command's.
    command.resolvedAt = time_;
    const std::string what = command.target + " " + command.meaning + " at " + TimeText(command.time);
    // An idle write made during an enable-state change is the module's reset, not a run of the
    // command.
    if (write.transition) {
        command.outcome = CommandOutcome::Discarded;
        command.result = "discarded: the enable state changed, which resets every command";
        AddFinding(command.time, "discarded",
                   what + " was discarded, not run: the sound module's enable state changed at " + TimeText(time_) +
                       " and every command was reset");
        return;
    }
    command.outcome = CommandOutcome::Acknowledged;
    if (command.master) {
        if (IsMasterCommand(command.value)) {
            command.result = command.meaning;
            return;
        }
        command.result = "nothing: not a master command";
        AddFinding(command.time, "ignored-value",
                   "master value " + std::to_string(command.value) + " at " + TimeText(command.time) +
                       " is not a master command (1 stop all, 2 silence all, 3 restore all): the module wrote 0 "
                       "back and did nothing");
        return;
    }
    const int t = TargetOfKey(write.key);
    const auto found = windows_.find(t);
    // With no window for the item, a default Window makes every branch below read as "nothing
    // happened".
    const Window window = found != windows_.end() ? found->second : Window{};
    const SoundTarget* target = t >= 0 ? &targets_[static_cast<size_t>(t)] : nullptr;
    // Play results are checked in order: played, refused, WAV not loaded, then no buffer with
    // whatever cause the device calls show.
    if (IsPlayCommand(command.value)) {
        if (window.played) {
            command.result = "played";
        } else if (window.playFailure) {
            command.result = "the device refused to play it";
            AddFinding(command.time, "play-failed",
                       what + ": the sound device refused to play it (" + Hresult(*window.playFailure) + ")");
        } else if (target != nullptr && !target->wavProblem.empty()) {
            command.result = "played nothing: its WAV file did not load";
            AddFinding(command.time, "wav-not-loaded",
                       what + " played nothing: its WAV file " + target->wavName + " did not load (" +
                           target->wavProblem + ")");
        } else {
            // Why there is none, as far as the sound device's calls tell.
            std::string why;
            // A refused buffer is named before a missing device.
            if (const auto refused = bufferRefused_.find(t); refused != bufferRefused_.end()) {
                why = ": DirectSound refused its buffer (" + soundformat::ResultName(refused->second) + ")";
            } else if (liveDevices_.empty()) {
                why = ": there is no sound device (the module's was released, or could not be made)";
            }
            command.result = "played nothing: no sound buffer";
            AddFinding(command.time, "wav-not-loaded", what + " played nothing: the module holds no sound buffer for it" + why);
        }
    } else if (command.value == CmdStop) {
        command.result = "stopped";
    } else if (command.value == CmdSetVolume) {
        command.result = window.volume ? "volume " + std::to_string(*window.volume) : "no buffer to set";
    } else if (command.value == CmdSetPan) {
        command.result = window.pan ? "pan " + std::to_string(*window.pan) : "no buffer to set";
    } else {
        // Any other command reports the register write seen in its window.
        command.result = window.registerWrite.empty() ? "read" : "wrote " + window.registerWrite;
    }
}

void Observer::PollBuffers() {
    // The first call, with no room, gives the count; the second fills the vector, and its count
    // sets the final size.
    std::vector<TwSoundBufferInfo> live(TwSoundListBuffers(nullptr, 0));
    live.resize(TwSoundListBuffers(live.data(), live.size()));

    // Names a buffer by its item when bufferTarget_ knows it, else by its number.
    auto describe = [&](uint32_t id, SoundPlay& play) {
        const auto known = bufferTarget_.find(id);
        if (known == bufferTarget_.end()) {
            play.sound = "buffer " + std::to_string(id);
            return;
        }
        const SoundTarget& target = targets_[static_cast<size_t>(known->second)];
        play.sound = target.name;
        play.slot = target.slot;
        play.wavName = target.wavName;
    };
    // A rate of 0 gives 0 seconds rather than a division by zero.
    auto seconds = [](uint64_t frames, uint32_t rate) { return rate == 0 ? 0.0 : static_cast<double>(frames) / rate; };

    for (auto it = playing_.begin(); it != playing_.end();) {
        const uint32_t id = it->first;
        OpenPlay& open = it->second;
        SoundPlay& play = report_.plays[open.play];
        TwSoundBufferInfo info{};
        const bool have = TwSoundGetBuffer(id, &info) != FALSE;
        // A buffer counts as gone when it cannot be looked up, or is released or dead.
        const bool gone = !have || info.released || info.dead;
        if (gone || !info.playing) {
            // For example, 22050 frames since the start at 44100 Hz, started at 10.0, ends at
            // 10.5; a gone buffer ends at its start.
            play.end = play.start + seconds(have ? info.framesPlayed - open.startFrames : 0, open.rate);
            const auto cause = stopCause_.find(id);
            // A gone buffer ends as "pre-kill"; otherwise the Stop seen this stretch, or else the
            // sound ran out.
            play.endedBy = gone ? "pre-kill" : cause != stopCause_.end() ? cause->second : "its end";
            // With framesSeen_ brought up to date, the stopped buffer shows no new frames below
            // and is not taken for a new play.
            if (have) framesSeen_[id] = info.framesPlayed;  // not a new play below
            it = playing_.erase(it);
            continue;
        }
        // The current state is the last change, or the values at the start; a change is recorded
        // only when volume, pan or looping differ.
        const PlayChange current = play.changes.empty() ? PlayChange{play.start, play.volume, play.pan, play.looped}
                                                        : play.changes.back();
        const bool looped = info.looping != FALSE;
        if (info.volume != current.volume || info.pan != current.pan || looped != current.looped) {
            play.changes.push_back({time_, static_cast<int32_t>(info.volume), static_cast<int32_t>(info.pan), looped});
        }
        ++it;
    }

    for (const TwSoundBufferInfo& info : live) {
        const auto seen = framesSeen_.find(info.id);
        // A buffer never seen before counts from 0 frames.
        const uint64_t before = seen == framesSeen_.end() ? 0 : seen->second;
        framesSeen_[info.id] = info.framesPlayed;
        if (playing_.count(info.id) != 0) continue;
        // Started in this update; or shorter than an update and already over.
        if (!info.playing && info.framesPlayed == before) continue;
        SoundPlay play;
        describe(info.id, play);
        play.start = time_;
        play.looped = info.looping != FALSE;
        play.volume = static_cast<int32_t>(info.volume);
        play.pan = static_cast<int32_t>(info.pan);
        const uint32_t rate = info.format.nSamplesPerSec;
        // At or below DSBVOLUME_MIN the play is silent.
        if (play.volume <= DSBVOLUME_MIN) {
            AddFinding(time_, "silent-play",
                       play.sound + " started at " + TimeText(time_) + " at volume " + std::to_string(play.volume) +
                           ", which cannot be heard");
        }
        if (!info.playing) {
            // A play already over is closed at once, its length taken from the frames gained this
            // update.
            play.end = time_ + seconds(info.framesPlayed - before, rate);
            play.endedBy = "its end";
            report_.plays.push_back(std::move(play));
            continue;
        }
        // startFrames is the count before this update, so the end is measured from there.
        playing_[info.id] = {report_.plays.size(), before, rate};
        report_.plays.push_back(std::move(play));
    }
}

void Observer::PollTests() {
    for (auto it = openTests_.begin(); it != openTests_.end();) {
        const auto value = variables_.Find(it->variable);
        // A test ends only when its variable reads exactly 1.0.
        if (value && value->value == 1.0) {
            report_.tests[it->run].returnedAt = time_;
            it = openTests_.erase(it);
        } else {
            ++it;
        }
    }
}

void Observer::EndUpdate(uint64_t updates) {
    // Settle comes before PollTests; changes_ is cleared only after, so its causes cover exactly
    // one update.
    Settle();
    PollTests();
    changes_.clear();
    report_.end = time_;
    report_.updates = updates;
}

// ---------------------------------------------------------------- the end

void Observer::Finish(uint64_t updates, const std::vector<PlacedGauge*>& gauges) {
    // A second call leaves the report as it is.
    if (finished_) return;
    finished_ = true;
    const double end = time_;
    for (const auto& [id, open] : playing_) {
        SoundPlay& play = report_.plays[open.play];
        TwSoundBufferInfo info{};
        // Frames come from the buffer if it can still be looked up; a rate of 0 ends the play at
        // the run's end.
        const uint64_t frames = TwSoundGetBuffer(id, &info) ? info.framesPlayed - open.startFrames : 0;
        play.end = open.rate == 0 ? end : play.start + static_cast<double>(frames) / open.rate;
        play.endedBy = "end of run";
    }
    playing_.clear();

    bool enabled = true;
    double disabledSince = 0.0;
    std::string disabledBy;
    // The last transition gives the state at the end, and the last one that disabled gives its
    // time and causes.
    for (const EnableTransition& t : report_.transitions) {
        enabled = t.enabled;
        if (!enabled) disabledSince = t.time, disabledBy = t.causes;
    }
    auto placed = [&](const char* name) {
        return std::any_of(gauges.begin(), gauges.end(), [&](const PlacedGauge* g) {
            return g != nullptr && strcasecmp(g->name.c_str(), name) == 0;
        });
    };
    // Gauge names are matched without regard to case.
    const bool soundGauge = placed(kSoundGaugeName);
    for (const auto& [key, index] : pendingCommand_) {
        CommandRecord& command = report_.commands[index];
        const std::string what = command.target + " " + command.meaning + " (" + std::to_string(command.value) + ") at " +
                                 TimeText(command.time);
        // Master commands have no target.
        const int t = command.master ? -1 : TargetOfKey(key);
        const SoundTarget* target = t >= 0 ? &targets_[static_cast<size_t>(t)] : nullptr;
        // The explanations are tried in order: no sound gauge, a target without a slot, a value
        // that is no command, sounds disabled at the end, else the run simply ended.
        if (!soundGauge) {
            command.result = "no sound gauge on the panel";
            AddFinding(command.time, "never-acknowledged",
                       what + " was never acknowledged: the tw_sound gauge is not on the panel, so nothing runs the sound module");
        } else if (target != nullptr && !target->slot) {
            command.result = "nothing reads the variable";
            AddFinding(command.time, "not-an-item",
                       what + " was never acknowledged: the sound module has no item " + target->name + " (line " +
                           std::to_string(target->line) + " of twsound.cfg was dropped: " + target->dropReason + ")");
        } else if (!command.master && !IsItemCommand(command.value)) {
            // A set result means SettleWrites already reported it.
            if (command.result.empty()) {  // written after the module's last read
                command.result = "ignored by the module";
                AddFinding(command.time, "ignored-value",
                           what + " was never acknowledged: the module ignores " +
                               (command.value < 0 ? std::string("negative values (the idle state)")
                                                  : std::string("values above 8; the value stays in the variable")));
            }
        } else if (!enabled) {
            command.result = "never taken: sounds disabled";
            AddFinding(command.time, "never-acknowledged",
                       what + " was never acknowledged: sounds were disabled from " + TimeText(disabledSince) +
                           (disabledBy.empty() ? "" : " (" + disabledBy + ")") + " to the end of the run");
        } else {
            command.result = "never taken";
            AddFinding(command.time, "never-acknowledged",
                       what + " was never acknowledged: the run ended before the module took it");
        }
    }
    pendingCommand_.clear();

    for (const OpenTest& open : openTests_) {
        const TestRun& run = report_.tests[open.run];
        // The switch is looked up by its variable to name the gauge that runs its test.
        const auto test = std::find_if(std::begin(kTestSwitches), std::end(kTestSwitches),
                                       [&](const TestSwitchName& t) { return open.variable == t.variable; });
        const char* owner = test->gauge;
        const auto value = variables_.Find(open.variable);
        AddFinding(run.time, "test-not-reset",
                   "the " + run.test + " test at " + TimeText(run.time) + " never ended: " + open.variable + " stayed at " +
                       NumberText(value ? value->value : 0.0) +
                       (placed(owner) ? std::string(" (the run ended within its second)")
                                      : std::string(": only ") + owner + " starts and ends the test, and it is not on the panel"));
    }
    openTests_.clear();
    // stable_sort orders findings by time and keeps findings of equal time in the order they were
    // made.
    std::stable_sort(report_.findings.begin(), report_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.time < b.time; });
    report_.end = end;
    report_.updates = updates;
}

std::vector<std::string> Observer::PlayingNow() const {
    std::vector<std::string> names;
    for (const auto& [id, open] : playing_) {
        const SoundPlay& play = report_.plays[open.play];
        // The looping state is the last change's, or the start's if nothing changed.
        const bool looped = play.changes.empty() ? play.looped : play.changes.back().looped;
        names.push_back(play.sound + (looped ? " (looped)" : ""));
    }
    return names;
}

std::vector<ItemSound> Observer::ItemSounds() const {
    std::vector<ItemSound> sounds(targets_.size());
    // The newest buffer of each item: a panel reload makes them again.
    for (const auto& [id, target] : bufferTarget_) {
        TwSoundBufferInfo info{};
        // Gone buffers are skipped; an item with none keeps loaded false.
        if (!TwSoundGetBuffer(id, &info) || info.released || info.dead) continue;
        sounds[static_cast<size_t>(target)] = {true, info.playing != FALSE, info.playing != FALSE && info.looping != FALSE,
                                               static_cast<int32_t>(info.volume), static_cast<int32_t>(info.pan), info.id};
    }
    return sounds;
}
