/*
 * Runs one Session on a thread of its own, paced against a steady clock at 18 updates a second,
 * and publishes what a page needs after each update. Other threads never touch the session: they
 * queue actions with Run, which the loop carries out just before the next Step, and they read
 * published results, which Publish prepares outside the lock and swaps in under publishedMutex_.
 * The folder description, gauge shapes, log lines, state and mixed sound are numbered, so
 * NextEvents and NextAudio can block on published_ and hand each reader only what its cursor has
 * not had. Stop ends the thread and fails whatever is still queued.
 */
#include "live_panel.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "calculator_code.h"
#include "protocol.h"
#include "system_path.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Publish copies the mixer's int16 samples byte for byte into the audio chunks, so the stream's
// byte order is this machine's.
static_assert(std::endian::native == std::endian::little, "the audio stream is sent as the mixer makes it: little-endian");

// Eight aircraft variables offered as sliders, each with range, step and unit; BuildFolder sends
// this list and BuildState their current values in the same order.
const SliderVariable kSliderVariables[8] = {
    {"Oil pressure 1", "A:Eng Oil Pressure:1,psi", 0, 100, 1, "psi"},
    {"Oil pressure 2", "A:Eng Oil Pressure:2,psi", 0, 100, 1, "psi"},
    {"Oil temperature 1", "A:General Eng1 Oil Temperature,Celsius", -50, 180, 1, "\u00b0C"},
    {"Oil temperature 2", "A:General Eng2 Oil Temperature,Celsius", -50, 180, 1, "\u00b0C"},
    {"Oil quantity 1", "A:Eng Oil Quantity:1,percent", 0, 100, 1, "%"},
    {"Oil quantity 2", "A:Eng Oil Quantity:2,percent", 0, 100, 1, "%"},
    {"Vibration 1", "A:Turb Eng Vibration:1,number", 0, 5, 0.1, ""},
    {"Vibration 2", "A:Turb Eng Vibration:2,number", 0, 5, 0.1, ""},
};

namespace {

// A start more than a quarter second after its due time makes the loop resync instead of catching
// up.
constexpr auto kStall = std::chrono::milliseconds(250);
// Lateness and the rates in LiveStats are taken over the last five seconds.
constexpr auto kStatsWindow = std::chrono::seconds(5);
// An update starting more than 10 ms late counts in lateUpdates.
constexpr double kLateMs = 10.0;

// The simulator's texts are in the Windows code page; its first 256 code
// points are Latin-1's, which is near enough for a log and a tooltip.
std::string Latin1ToUtf8(std::string_view text) {
    // Each byte under 0x80 is copied; any other becomes two UTF-8 bytes, e.g. 0xE9 becomes 0xC3
    // 0xA9.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// A text that gives the sound folder's full path, with the folder as the
// builder named it instead (as `twsim check` shows it).
std::string FolderAsNamed(std::string text, const std::string& full, const std::string& named) {
    // Every occurrence is replaced; the search resumes after the inserted name, so a name that
    // contains the full path is not replaced again.
    if (full.empty() || named.empty()) return text;
    for (size_t at = text.find(full); at != std::string::npos; at = text.find(full, at + named.size())) {
        text.replace(at, full.size(), named);
    }
    return text;
}

// The CPU time of the whole process, or of the calling thread alone.
enum class CpuOf { Process, Thread };

#ifdef _WIN32
// Kernel plus user time; 0 when the call fails.
double CpuSeconds(CpuOf who) {
    FILETIME created, exited, kernel, user;
    const BOOL got = who == CpuOf::Process ? GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)
                                           : GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    if (!got) return 0.0;
    const auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
}
#else
double CpuSeconds(CpuOf who) {
    rusage usage{};
    // User plus system time, seconds and microseconds summed separately; 0 when getrusage fails.
    if (getrusage(who == CpuOf::Process ? RUSAGE_SELF : RUSAGE_THREAD, &usage) != 0) return 0.0;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
#endif

// An empty optional becomes JSON null.
json Number(std::optional<double> value) { return value ? json(*value) : json(nullptr); }

// A file of the sound folder as the page asks for it: /folder/ and the
// path with slashes, each part percent-encoded.
std::string FolderUrl(const std::string& name) {
    // Slashes and backslashes both become '/'; letters, digits and -_.~ stay; every other byte
    // becomes %XX, e.g. "Engines\APU start.wav" gives "/folder/Engines/APU%20start.wav".
    std::string url = "/folder/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/') {
            url += '/';
        } else if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            url += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            url += escaped;
        }
    }
    return url;
}

json CommandJson(const CommandRecord& command) {
    // A pending command shows the outcome "pending" and no resolvedAt.
    return {{"time", command.time},
            {"value", command.value},
            {"meaning", command.meaning},
            {"outcome", command.outcome == CommandOutcome::Pending ? "pending" : OutcomeName(command.outcome)},
            {"resolvedAt", command.outcome == CommandOutcome::Pending ? json(nullptr) : json(command.resolvedAt)},
            {"result", command.result}};
}

}  // namespace

// Blocks until the new thread has opened the session and published once, so state_ and folder_ are
// set before the panel is handed out; on failure the thread is joined and the reason goes into
// `error`, which must not be null.
std::unique_ptr<LivePanel> LivePanel::Start(const LiveOptions& options, std::string* error) {
    std::unique_ptr<LivePanel> panel(new LivePanel);
    panel->options_ = options;
    // The session is made, run and ended on the simulation thread: on
    // Windows the modules' main window and timers belong to the thread that
    // made them, and its message loop runs between the updates.
    std::promise<std::string> opened;
    std::future<std::string> why = opened.get_future();
    // The thread owns the promise: it may still be inside set_value when
    // this thread has its answer and returns.
    panel->thread_ = std::thread([p = panel.get(), opened = std::move(opened)]() mutable {
        // Exceptions here become the reason Start gives; the session is dropped and the thread
        // ends without running the loop.
        try {
            SessionError failed;
            p->session_ = Session::Open(p->options_.setup, &failed);
            if (!p->session_) {
                // An empty message would read as success, so it gets a text of its own.
                opened.set_value(failed.message.empty() ? std::string("the session could not be opened") : failed.message);
                return;
            }
            p->soundFolder_ = p->session_->soundFolder();
            p->logPath_ = p->session_->logPath();
            p->log_ = LogTail(p->logPath_);
            p->audioRate_ = p->session_->audioRate();
            // The placing of the gauges is the first thing the page shows.
            p->Publish(true);
        } catch (const std::exception& e) {
            p->session_.reset();
            opened.set_value(std::string("the session could not be opened: ") + e.what());
            return;
        }
        // An empty reason tells Start the opening succeeded; the loop then runs until Stop.
        opened.set_value({});
        p->Loop();
        // The session ends on the thread that made it.
        p->session_.reset();
    });
    *error = why.get();
    if (!error->empty()) {
        // The thread has already returned; joining keeps the std::thread destructor from ending
        // the process.
        panel->thread_.join();
        return nullptr;
    }
    return panel;
}

LivePanel::~LivePanel() { Stop(); }

// Order matters: stopping_ under actionsMutex_ and a notify make the loop's wait return; after the
// join, stopped_ under publishedMutex_ releases NextEvents and NextAudio waiters with nothing.
// Actions left in the queue are then answered 503. A second call, the destructor's, finds the
// thread joined and the queue empty.
void LivePanel::Stop() {
    {
        std::lock_guard lock(actionsMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(publishedMutex_);
        stopped_ = true;
    }
    published_.notify_all();
    std::lock_guard lock(actionsMutex_);
    for (auto& pending : actions_) pending->done.set_value({503, "the simulation has ended", 0});
    actions_.clear();
}

// The action is queued, not run here: the loop takes the queue when the next update falls due, so
// the wait is up to one update interval plus the work. On timeout the action stays queued and may
// still run; only its result is lost.
ActionResult LivePanel::Run(std::function<ActionResult(Session&)> action, std::chrono::milliseconds wait) {
    auto pending = std::make_unique<Pending>();
    pending->action = std::move(action);
    std::future<ActionResult> done = pending->done.get_future();
    {
        std::lock_guard lock(actionsMutex_);
        if (stopping_) return {503, "the simulation has ended", 0};
        actions_.push_back(std::move(pending));
    }
    if (done.wait_for(wait) != std::future_status::ready) return {503, "the simulation did not get to it in time", 0};
    return done.get();
}

void LivePanel::Loop() {
    // Due times are offsets of UpdateTimeMs from baseUpdate's time, so pacing follows the
    // simulated clock's own whole-millisecond steps rather than adding a rounded interval each
    // time.
    Clock::time_point base = Clock::now();
    uint64_t baseUpdate = session_->updates() + 1;  // the update due at `base`
    startedAt_ = base;
    // The process CPU time at the start, for totalCpuPercent.
    startCpu_ = CpuSeconds(CpuOf::Process);
    for (;;) {
        const uint64_t next = session_->updates() + 1;
        const Clock::time_point due = base + std::chrono::milliseconds(UpdateTimeMs(next) - UpdateTimeMs(baseUpdate));
        std::vector<std::unique_ptr<Pending>> actions;
        {
            std::unique_lock lock(actionsMutex_);
            // Only stopping wakes the wait early; queued actions wait for the due time.
            wake_.wait_until(lock, due, [&] { return stopping_; });
            if (stopping_) return;
            // The swap takes the whole queue at once; actions queued during this update wait for
            // the next.
            actions.swap(actions_);
        }
        const Clock::time_point start = Clock::now();
        // Example: due at 1000 ms and started at 1400 ms, the loop would otherwise owe about seven
        // updates back to back; instead the next one is due one interval after now.
        if (start - due > kStall) {
            // The machine stalled: carry on from now rather than catching up
            // in a burst the page would hear as a jump.
            base = start;
            baseUpdate = next;
            ++stats_.resyncs;
        }

        std::vector<ActionResult> results(actions.size());
        // Actions run before Step, so their effect shows in this update's state; an exception
        // answers its own action with 500 and the rest still run.
        for (size_t i = 0; i < actions.size(); ++i) {
            try {
                results[i] = actions[i]->action(*session_);
            } catch (const std::exception& e) {
                results[i] = {500, std::string("the simulation could not do it: ") + e.what(), 0};
            }
        }
        try {
            session_->Step();
            // A live panel runs for hours: the records kept for tests go.
            session_->sim().ClearServiceCalls();
            session_->sim().ClearPanelCalls();
            // folderDirty_ is cleared only after a Publish that did not throw, so a reload's
            // folder description is rebuilt on a later update if this one fails.
            Publish(folderDirty_);
            folderDirty_ = false;
        } catch (const std::exception& e) {
            // Nothing may end the simulation: the update is lost, not the session.
            std::cerr << "twsim serve: update " << session_->updates() << ": " << e.what() << "\n";
        }
        for (size_t i = 0; i < actions.size(); ++i) {
            // Each result carries the update count after the step, also when the step failed.
            results[i].update = session_->updates();
            actions[i]->done.set_value(results[i]);
        }
        Measure(due, start, Clock::now());
    }
}

ActionResult LivePanel::ReloadFolder() {
    // reloadProblem_ and folderDirty_ are only touched on the simulation thread, inside actions,
    // the loop and Publish.
    return Run([this](Session& session) -> ActionResult {
        std::string why;
        const bool done = session.ReloadSoundModule(&why);
        // A failed reload's reason is shown in the folder description until a reload succeeds.
        reloadProblem_ = done ? std::string() : why;
        folderDirty_ = true;
        if (!done) return {500, "the sound module could not be reloaded: " + why, 0};
        const CheckReport& check = session.soundCheck();
        return {200,
                "sound module reloaded: " + std::to_string(check.items.size()) + " sound items" +
                    (check.ok() ? std::string() : ", the checker found problems (see beside)"),
                0};
    }, std::chrono::seconds(60));  // a large folder takes a while to read
}

// Called from the loop once per update; stats_ is changed under publishedMutex_ because Stats
// copies it from other threads.
void LivePanel::Measure(Clock::time_point due, Clock::time_point start, Clock::time_point end) {
    const double lateMs = std::chrono::duration<double, std::milli>(start - due).count();
    const double workMs = std::chrono::duration<double, std::milli>(end - start).count();
    std::lock_guard lock(publishedMutex_);
    LiveStats& s = stats_;
    ++s.updates;
    s.seconds = std::chrono::duration<double>(end - startedAt_).count();
    if (s.updates == 1) firstUpdateAt_ = start;
    const double running = std::chrono::duration<double>(start - firstUpdateAt_).count();
    // heldRate counts intervals since the first update: 19 updates started over 1.0 s give 18 a
    // second.
    if (running > 0.0) s.heldRate = static_cast<double>(s.updates - 1) / running;
    s.maxLateMs = std::max(s.maxLateMs, lateMs);
    if (lateMs > kLateMs) ++s.lateUpdates;
    workTotalMs_ += workMs;
    // workMs is the mean over every update; maxWorkMs is the worst.
    s.workMs = workTotalMs_ / static_cast<double>(s.updates);
    s.maxWorkMs = std::max(s.maxWorkMs, workMs);

    // lateMs is the worst lateness among updates that ended in the last five seconds.
    lateness_.emplace_back(end, lateMs);
    while (!lateness_.empty() && end - lateness_.front().first > kStatsWindow) lateness_.pop_front();
    s.lateMs = 0.0;
    for (const auto& [at, late] : lateness_) s.lateMs = std::max(s.lateMs, late);

    // Rates over the last few seconds, sampled once a second.
    if (windows_.empty() || end - windows_.back().at >= std::chrono::seconds(1)) {
        // A sample is added at most once a second and samples older than five seconds are dropped,
        // keeping at least one; rates need more than half a second between oldest and newest.
        // cpuPercent is process CPU over wall time and can exceed 100 when several threads are
        // busy; simCpuPercent is this thread's alone.
        windows_.push_back({end, s.updates, CpuSeconds(CpuOf::Process), CpuSeconds(CpuOf::Thread)});
        while (windows_.size() > 1 && end - windows_.front().at > kStatsWindow) windows_.pop_front();
        const Window& first = windows_.front();
        const Window& last = windows_.back();
        const double span = std::chrono::duration<double>(last.at - first.at).count();
        if (span > 0.5) {
            s.rate = static_cast<double>(last.updates - first.updates) / span;
            s.cpuPercent = 100.0 * (last.cpu - first.cpu) / span;
            s.simCpuPercent = 100.0 * (last.simCpu - first.simCpu) / span;
        }
        // totalCpuPercent covers the whole time since the loop began.
        if (s.seconds > 0.0) s.totalCpuPercent = 100.0 * (last.cpu - startCpu_) / s.seconds;
    }
}

LiveStats LivePanel::Stats() const {
    // A copy taken under the lock, so the figures come from one update.
    std::lock_guard lock(publishedMutex_);
    return stats_;
}

// Runs on the simulation thread, from Publish, for the first publish and after a reload; the
// result is the text of the "folder" event.
std::string LivePanel::BuildFolder() {
    const Session& session = *session_;
    const CheckReport& check = session.soundCheck();
    json folder;
    folder["soundFolder"] = soundFolder_.string();
    // The folder as the builder named it, when given, else the full path.
    folder["soundFolderShown"] = options_.soundFolderShown.empty() ? soundFolder_.string() : options_.soundFolderShown;
    folder["audioRate"] = audioRate_;
    // Where the sound is heard: the page plays the stream natively; twsim.exe
    // plays it through the machine's own DirectSound.
#ifdef _WIN32
    folder["soundOut"] = "device";
#else
    folder["soundOut"] = "page";
#endif
    folder["reloadProblem"] = reloadProblem_;
    // The module files loaded, as the builder's own files are named (not
    // the copies the Windows loader is given).
    json modules = json::array();
    for (const auto& module : session.sim().modules()) modules.push_back(systempath::Utf8(module->path()));
    folder["modules"] = std::move(modules);

    // Default volume by slot; a slot missing from the checked items reads as 0 through operator[].
    std::map<size_t, int32_t> defaultVolume;
    for (const CheckedItem& item : check.items) defaultVolume[item.index] = item.defaultVolume;
    json items = json::array();
    // One item per target, in targets() order; BuildState's items use the same order.
    for (const SoundTarget& target : session.targets()) {
        json item = {{"name", target.name},
                     {"variable", target.variable},
                     {"wav", target.wavName},
                     {"wavUrl", target.wavName.empty() ? std::string() : FolderUrl(target.wavName)},
                     {"line", target.line},
                     {"slot", target.slot ? json(*target.slot) : json(nullptr)},
                     {"defaultVolume", target.slot ? json(defaultVolume[*target.slot]) : json(nullptr)},
                     {"wavProblem", target.wavProblem},
                     {"dropReason", target.dropReason}};
        items.push_back(std::move(item));
    }
    folder["items"] = std::move(items);
    folder["master"] = session.masterVariable();
    json registers = json::object();
    // Each general setting's key, mapped to the variable name its reference gives (empty when it
    // has none).
    for (const CheckedSetting& setting : check.settings) registers[setting.key] = ReferenceName(setting.reference);
    folder["registers"] = std::move(registers);

    // The checker's findings, as `twsim check` gives them for the builder's
    // own folder.
    folder["check"] = {{"ok", check.ok()},
                       {"configRead", check.configRead},
                       {"droppedItems", check.droppedItems},
                       {"unusableWaves", check.unusableWaves},
                       {"ignoredLines", check.ignoredLines.size()},
                       {"notes", check.notes.size()},
                       {"text", FolderAsNamed(FormatCheckText(check), soundFolder_.string(), options_.soundFolderShown)}};
    // The commands the page offers, as the module knows them.
    auto commands = [](const auto& table) {
        json list = json::array();
        for (const CommandName& c : table) {
            list.push_back({{"value", c.value}, {"name", c.name}, {"label", c.label}, {"meaning", c.meaning},
                            {"description", c.description}, {"usesVolume", c.usesVolume}, {"usesPan", c.usesPan}});
        }
        return list;
    };
    folder["commands"] = commands(kItemCommands);
    folder["masterCommands"] = commands(kMasterCommands);

    json sliders = json::array();
    for (const SliderVariable& s : kSliderVariables) {
        sliders.push_back({{"label", s.label}, {"variable", s.variable}, {"min", s.min}, {"max", s.max}, {"step", s.step},
                           {"unit", s.unit}});
    }
    folder["sliders"] = std::move(sliders);
    json tests = json::array();
    for (const TestSwitchName& t : kTestSwitches) {
        tests.push_back({{"test", t.name}, {"label", t.label}, {"variable", t.variable}});
    }
    folder["tests"] = std::move(tests);
    json gauges = json::array();
    // A slot whose gauge could not be placed gets an empty name.
    for (const PlacedGauge* gauge : session.placedGauges()) gauges.push_back(gauge != nullptr ? gauge->name : std::string());
    folder["gauges"] = std::move(gauges);
    folder["panel"] = nullptr;
    if (!options_.panelFolderShown.empty()) {
        json windows = json::array();
        for (const PanelWindowLayout& window : options_.windows) {
            json spots = json::array();
            for (const PanelSpot& spot : window.spots) {
                // spot.placed and window.position below 0 become null.
                spots.push_back({{"label", spot.label}, {"key", spot.key}, {"x", spot.x}, {"y", spot.y},
                                 {"width", spot.width}, {"height", spot.height},
                                 {"placed", spot.placed >= 0 ? json(spot.placed) : json(nullptr)}, {"empty", spot.empty}});
            }
            windows.push_back({{"name", window.name}, {"title", window.title}, {"ident", window.ident},
                               {"position", window.position >= 0 ? json(window.position) : json(nullptr)},
                               {"visible", window.visible}, {"width", window.width}, {"height", window.height},
                               {"spots", std::move(spots)}});
        }
        folder["panel"] = {{"folder", options_.panelFolderShown}, {"windows", std::move(windows)}};
    }
    return JsonText(folder);
}

// Runs on the simulation thread after each update; the result is the text of the "state" event.
std::string LivePanel::BuildState() {
    Session& session = *session_;
    const SessionReport& report = session.report();
    json state;
    state["update"] = session.updates();
    state["time"] = session.now();
    const SimState& sim = session.state();
    state["sim"] = {{"paused", sim.paused}, {"running", sim.running}, {"slewing", sim.slewing}, {"soundOn", sim.soundOn},
                    {"view", sim.view}};

    // The last command written to each item and to the master controller.
    for (; commandsSeen_ < report.commands.size(); ++commandsSeen_) {
        // Only commands added since the last call are scanned; each target's entry, or
        // lastMaster_, ends up holding the index of its newest command.
        const CommandRecord& command = report.commands[commandsSeen_];
        (command.master ? lastMaster_ : lastCommand_[command.target]) = commandsSeen_;
    }
    auto commandJson = [&](std::optional<size_t> index) {
        // No command yet, or an index past the list, gives null.
        return !index || *index >= report.commands.size() ? json(nullptr) : CommandJson(report.commands[*index]);
    };
    auto lastCommand = [&](const std::string& target) {
        const auto found = lastCommand_.find(target);
        return commandJson(found == lastCommand_.end() ? std::nullopt : std::optional<size_t>(found->second));
    };

    // sounds is indexed alongside targets(), so it must hold one entry per target in the same
    // order.
    const std::vector<ItemSound> sounds = session.ItemSounds();
    json items = json::array();
    for (size_t i = 0; i < session.targets().size(); ++i) {
        const SoundTarget& target = session.targets()[i];
        const ItemSound& sound = sounds[i];
        // Looping takes precedence over playing in the status; a sound not loaded has no volume or
        // pan.
        items.push_back({{"value", Number(session.Variable(target.variable))},
                         {"loaded", sound.loaded},
                         {"status", !sound.loaded ? "not loaded" : sound.looping ? "looping" : sound.playing ? "playing" : "stopped"},
                         {"volume", sound.loaded ? json(sound.volume) : json(nullptr)},
                         {"pan", sound.loaded ? json(sound.pan) : json(nullptr)},
                         {"command", lastCommand(target.name)}});
    }
    state["items"] = std::move(items);
    // The master value is null when no master variable is configured.
    state["master"] = {{"value", session.masterVariable().empty() ? json(nullptr) : Number(session.Variable(session.masterVariable()))},
                       {"command", commandJson(lastMaster_)}};
    json registers = json::object();
    for (const CheckedSetting& setting : session.soundCheck().settings) {
        const std::string name = ReferenceName(setting.reference);
        // A setting naming no variable gives null.
        registers[setting.key] = name.empty() ? json(nullptr) : Number(session.Variable(name));
    }
    state["registers"] = std::move(registers);

    json sliders = json::array();
    for (const SliderVariable& s : kSliderVariables) sliders.push_back(Number(session.Variable(s.variable)));
    state["sliders"] = std::move(sliders);
    json tests = json::array();
    for (const TestSwitchName& t : kTestSwitches) tests.push_back(Number(session.Variable(t.variable)));
    state["tests"] = std::move(tests);

    json gauges = json::array();
    for (const PlacedGauge* gauge : session.placedGauges()) {
        if (gauge == nullptr) {
            gauges.push_back(nullptr);
            continue;
        }
        gauges.push_back({{"name", gauge->name},
                          {"tooltip", Latin1ToUtf8(session.sim().Tooltip(*gauge))},
                          {"needles", LiveGauges::Needles(*gauge)}});
    }
    state["gauges"] = std::move(gauges);

    // Every variable the modules touched so far, the last update's marked.
    for (const VariableSample& sample : session.lastVariables()) {
        const std::string access = sample.read && sample.written ? "read+write" : sample.written ? "write" : "read";
        // Every variable seen in any update stays in the list, in first-seen order; the find is a
        // linear search over names.
        const auto known = std::find(variableKeys_.begin(), variableKeys_.end(), sample.name);
        if (known == variableKeys_.end()) {
            variableKeys_.push_back(sample.name);
            variables_.push_back({sample.name, sample.value, access, session.updates()});
        } else {
            SeenVariable& seen = variables_[static_cast<size_t>(known - variableKeys_.begin())];
            seen.value = sample.value;
            seen.access = access;
            seen.update = session.updates();
        }
    }
    json variables = json::array();
    // A variable not touched this update keeps its last sampled value when the session gives none
    // now.
    for (SeenVariable& seen : variables_) {
        if (seen.update != session.updates()) {
            // Not touched in this update: its value as it is now.
            if (const auto value = session.Variable(seen.name)) seen.value = value;
        }
        // now is true only for variables touched in this update.
        variables.push_back({{"name", seen.name},
                             {"value", Number(seen.value)},
                             {"access", seen.access},
                             {"now", seen.update == session.updates()}});
    }
    state["variables"] = std::move(variables);

    // What panel.cfg holds that the simulator would trip on, then the last
    // of what the session found.
    const auto& findings = report.findings;
    json recent = json::array();
    // Panel notes come first, at time 0, and all of them; of the session's findings only the last
    // 30 go out, while count gives the full total.
    for (const std::string& note : options_.panelNotes) recent.push_back({{"time", 0.0}, {"kind", "panel"}, {"text", note}});
    for (size_t i = findings.size() > 30 ? findings.size() - 30 : 0; i < findings.size(); ++i) {
        recent.push_back({{"time", findings[i].time}, {"kind", findings[i].kind}, {"text", findings[i].text}});
    }
    state["findings"] = {{"count", options_.panelNotes.size() + findings.size()}, {"recent", std::move(recent)}};
    state["commands"] = report.commands.size();

    // Stats takes publishedMutex_, which Publish, the caller here, does not hold yet.
    const LiveStats perf = Stats();
    state["perf"] = {{"rate", perf.rate},          {"lateMs", perf.lateMs},       {"workMs", perf.workMs},
                     {"cpu", perf.cpuPercent},     {"simCpu", perf.simCpuPercent}, {"updates", perf.updates},
                     {"resyncs", perf.resyncs}};
    return JsonText(state);
}

// Everything costly is built first on the simulation thread; the lock is held only to swap in new
// pointers and counters, so readers holding older pointers are not disturbed.
void LivePanel::Publish(bool folderChanged) {
    Session& session = *session_;

    // A gauge placed anew is described again; the needles go with the state.
    const bool reshaped = gauges_.Refresh(session.placedGauges());

    // The blank line after each message of the log only separates them.
    std::vector<std::string> lines;
    for (const std::string& line : log_.NewLines()) {
        if (!line.empty()) lines.push_back(Latin1ToUtf8(line));
    }
    std::shared_ptr<const std::string> folder;
    if (folderChanged || !folder_) folder = std::make_shared<const std::string>(BuildFolder());

    // The sound mixed since the last publish becomes one chunk, possibly empty; the samples' bytes
    // are copied as they lie in memory.
    std::vector<int16_t> sound = session.TakeAudio();
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(sound.data()), sound.size() * sizeof(int16_t));
    auto state = std::make_shared<const std::string>(BuildState());

    {
        std::lock_guard lock(publishedMutex_);
        update_ = session.updates() + 1;  // 1 for the placing, before any update
        state_ = std::move(state);
        // folderVersion_ counts each new folder text; a cursor compares it with the version it
        // last had.
        if (folder) {
            folder_ = std::move(folder);
            ++folderVersion_;
        }
        // Refresh runs on every publish; shapes_ and imageEvents_ are copied only when it reports
        // a change.
        if (reshaped) {
            shapes_ = gauges_.shapes();
            imageEvents_ = gauges_.images();
        }
        for (const std::string& line : lines) {
            // Each line is stored as a JSON string, ready to be joined into the log event's array;
            // logNext_ numbers every line ever published, so the oldest kept is logNext_ minus the
            // count kept.
            logLines_.push_back(JsonText(json(line)));
            ++logNext_;
        }
        while (logLines_.size() > options_.logLines) logLines_.pop_front();
        // One chunk per publish, numbered from audioNext_; only the newest options_.audioChunks
        // are kept.
        audio_.push_back({audioNext_++, std::move(bytes)});
        while (audio_.size() > options_.audioChunks) audio_.pop_front();
    }
    published_.notify_all();
}

// Waits until an update this cursor has not seen is published; a timeout gives an empty text and a
// stopped panel nothing. Copying happens under the lock and the text is built after it: the shared
// pointers keep the strings alive when Publish swaps in new ones.
std::optional<std::string> LivePanel::NextEvents(EventCursor* cursor, std::chrono::milliseconds wait) {
    std::unique_lock lock(publishedMutex_);
    if (!published_.wait_for(lock, wait, [&] { return stopped_ || update_ > cursor->update; })) return std::string();
    if (stopped_) return std::nullopt;
    std::shared_ptr<const std::string> folder;
    // The folder goes out when its version differs from the one this cursor last had.
    if (cursor->folder != folderVersion_) {
        folder = folder_;
        cursor->folder = folderVersion_;
    }
    // A gauge placed anew goes out again, after the images it draws that
    // this page has not had.
    std::vector<std::shared_ptr<const std::string>> shapes;
    // New slots start at version 0, which no shape has, so a new cursor gets every shape; each
    // image event precedes the first shape that needs it and goes once per cursor.
    cursor->gauges.resize(shapes_.size(), 0);
    for (size_t i = 0; i < shapes_.size(); ++i) {
        const GaugeShape& shape = shapes_[i];
        if (cursor->gauges[i] == shape.version) continue;
        cursor->gauges[i] = shape.version;
        for (const std::string& key : shape.images) {
            const auto image = imageEvents_.find(key);
            if (image != imageEvents_.end() && cursor->images.insert(key).second) shapes.push_back(image->second);
        }
        shapes.push_back(shape.event);
    }
    std::string log;
    // Lines the cursor missed that were already dropped are skipped: with logNext_ 120 and 100
    // kept, firstKept is 20, and a cursor at 5 resumes at 20.
    const uint64_t firstKept = logNext_ - logLines_.size();
    for (uint64_t n = std::max(cursor->log, firstKept); n < logNext_; ++n) {
        log += (log.empty() ? "" : ",") + logLines_[static_cast<size_t>(n - firstKept)];
    }
    cursor->log = logNext_;
    const std::shared_ptr<const std::string> state = state_;
    cursor->update = update_;
    lock.unlock();

    std::string text;
    if (folder) text += "event: folder\ndata: " + *folder + "\n\n";
    for (const auto& shape : shapes) text += *shape;
    if (!log.empty()) text += "event: log\ndata: [" + log + "]\n\n";
    // A state event is always sent, last, after folder, shapes and log.
    text += "event: state\ndata: " + *state + "\n\n";
    return text;
}

// The number the next chunk will get: a listener starting here hears only what is mixed from now
// on.
uint64_t LivePanel::AudioNext() const {
    std::lock_guard lock(publishedMutex_);
    return audioNext_;
}

std::optional<std::string> LivePanel::NextAudio(uint64_t* next, std::chrono::milliseconds wait) {
    std::unique_lock lock(publishedMutex_);
    if (!published_.wait_for(lock, wait, [&] { return stopped_ || audioNext_ > *next; })) return std::string();
    if (stopped_) return std::nullopt;
    // Half a second behind: on from the newest, rather than late for good.
    const uint64_t behind = audioNext_ - *next;
    // A reader more than 9 chunks behind (kUpdatesPerSecond / 2 in integer arithmetic), or asking
    // for a chunk already dropped, jumps to the newest chunk alone: next 100 with audioNext_ 115
    // is 15 behind, so only chunk 114 is sent.
    if (behind > kUpdatesPerSecond / 2 || *next < audio_.front().number) *next = audio_.back().number;
    std::string bytes;
    // All kept chunks from *next on are joined, and *next then moves past the newest.
    for (const AudioChunk& chunk : audio_) {
        if (chunk.number >= *next) bytes += *chunk.bytes;
    }
    *next = audioNext_;
    return bytes;
}

std::string LivePanel::StateJson() const {
    // state_ is set by the publish Start waits for, so it is never null once the panel exists.
    std::lock_guard lock(publishedMutex_);
    return *state_;
}

std::string LivePanel::FolderJson() const {
    // folder_ likewise, since that first publish always builds it.
    std::lock_guard lock(publishedMutex_);
    return *folder_;
}
