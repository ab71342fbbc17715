/*
 * Runs `twsim run`. RunScenario loads the scenario and checks everything it names: the sound
 * folder, the module files (found by FindModule), the output folder and --fps. It returns 2 before
 * anything runs when one of these is wrong. It then opens a Session and steps it update by update
 * until the last event has fired and the scenario's end is reached, or Ctrl-C arrives. Before each
 * step it fires the events that are due and moves any running ramps. After each step it writes the
 * sound, a row of variables per sample and the pictures. Last it writes summary.txt (and
 * summary.json) and returns 3 on an output failure, 1 when the report has findings, else 0.
 */
#include "run.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "audio_file.h"
#include "run_pictures.h"
#include "scenario.h"
#include "session.h"
#include "system_path.h"
#ifndef _WIN32
#include "live_audio.h"
#endif

namespace fs = std::filesystem;

namespace {

// Where named modules are: beside twsim (dist/native), else where the build
// made them.
#ifndef TW_BUILD_MODULE_FOLDERS
#define TW_BUILD_MODULE_FOLDERS ""
#endif

// Taken when the scenario lists no modules.
constexpr const char* kDefaultModules[] = {"tw_hx8", "tw_sound"};

#ifdef _WIN32
constexpr const char* kModuleSuffix = ".gau";
// The host's clock is the real one: the modules' timers are Windows' own.
constexpr const char* kClock = "real time";
#else
constexpr const char* kModuleSuffix = ".so";
constexpr const char* kClock = "simulated time";
// Passed to LivePlayer::Open with --play, along with the session's audio rate.
constexpr double kLiveLead = 0.25;
#endif

// Ctrl-C ends the run early, with its outputs written for the time run.
volatile std::sig_atomic_t interrupted = 0;

#ifdef _WIN32
// On the console's own thread: the run sees the flag between updates.
BOOL WINAPI Interrupt(DWORD event) {
    // Returning TRUE for Ctrl-C and Ctrl-Break keeps the console's default handler from ending the
    // process. Other events go on to it.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupted = 1;
    return TRUE;
}

// Scoped to the run's loop: the handler is removed when it is destroyed, early returns included.
// The flag is cleared on construction, so a later run in the same process starts uninterrupted.
class CatchInterrupt {
public:
    CatchInterrupt() {
        interrupted = 0;
        SetConsoleCtrlHandler(Interrupt, TRUE);
    }
    ~CatchInterrupt() { SetConsoleCtrlHandler(Interrupt, FALSE); }
    CatchInterrupt(const CatchInterrupt&) = delete;
    CatchInterrupt& operator=(const CatchInterrupt&) = delete;
};

bool OnTerminal() { return _isatty(_fileno(stderr)) != 0; }
#else
void Interrupt(int) { interrupted = 1; }

class CatchInterrupt {
public:
    CatchInterrupt() {
        interrupted = 0;
        struct sigaction action {};
        action.sa_handler = Interrupt;
        sigaction(SIGINT, &action, &previous_);
    }
    ~CatchInterrupt() { sigaction(SIGINT, &previous_, nullptr); }
    CatchInterrupt(const CatchInterrupt&) = delete;
    CatchInterrupt& operator=(const CatchInterrupt&) = delete;

private:
    // Put back in the destructor, so SIGINT acts as before once the run is over.
    struct sigaction previous_ {};
};

bool OnTerminal() { return isatty(STDERR_FILENO) != 0; }
#endif


// A field is quoted only when it holds a comma, a quote or a newline, with inner quotes doubled:
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A bar on the terminal that shows how far the run is; nothing when the
// messages go to a file or a pipe.
class Progress {
public:
    Progress(double total, bool shown) : total_(total), shown_(shown) {}
    // Redraws at most every 100 ms, except when t reaches the total, so the last state is always
    // drawn. At t/total = 0.5 the 40-wide bar holds 20 '#'.
    void Show(double t) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100) && t < total_) return;
        last_ = now;
        constexpr int width = 40;
        const int filled = static_cast<int>(std::lround(width * std::clamp(t / total_, 0.0, 1.0)));
        std::fprintf(stderr, "\r  [%s%s] %7.2f / %.2f s", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), t, total_);
        std::fflush(stderr);
    }
    void Done() {
        // Clears the bar's line only if it was shown.
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    double total_;
    bool shown_;
    std::chrono::steady_clock::time_point last_{};
};

// A linear change of `variable` from `from` to `to`, starting at `at` and lasting `over` seconds.
// `key` is what a later Set of the same variable matches on.
struct Ramp {
    std::string variable;
    std::string key;
    double at, from, to, over;
};

// Clears what an earlier run left, so that, for example, a film from a run with frames does not
// stay beside a run with --fps 0. Errors are ignored, and missing files are no failure.
void RemoveOldOutputs(const fs::path& out) {
    std::error_code ec;
    for (const char* name : {"sound.wav", "panel.mp4", "variables.csv", "logfile.txt", "summary.txt", "summary.json"}) {
        fs::remove(out / name, ec);
    }
    fs::remove_all(out / "frames", ec);
    for (auto it = fs::directory_iterator(out, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("panel-", 0) == 0 && it->path().extension() == ".png") fs::remove(it->path(), ec);
    }
}

}  // namespace

// Always two decimals: 3.14159 gives "3.14".
std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// An entry with a path separator is taken as it stands, unchecked. Otherwise the suffix is added
// unless the entry already ends with it. The entry is then looked for in `folder` alone when one
// is given, else beside the program and then in each ':'-separated build folder. Every folder
// searched is added to `looked` for the error message, and empty means not found.
std::string FindModule(const std::string& entry, std::vector<std::string>* looked, const std::string& folder) {
#ifdef _WIN32
    if (entry.find_first_of("/\\") != std::string::npos) return entry;
#else
    if (entry.find('/') != std::string::npos) return entry;
#endif
    const std::string suffix = kModuleSuffix;
    const bool named = entry.size() > suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0;
    const fs::path file = systempath::FromText(named ? entry : entry + suffix);
    std::vector<fs::path> folders;
    if (!folder.empty()) {
        folders.push_back(systempath::FromText(folder));
    } else {
        if (const fs::path self = systempath::ProgramFolder(); !self.empty()) folders.push_back(self);
        std::string built = TW_BUILD_MODULE_FOLDERS;
        for (size_t start = 0; start < built.size();) {
            size_t end = built.find(':', start);
            if (end == std::string::npos) end = built.size();
            folders.emplace_back(built.substr(start, end - start));
            start = end + 1;
        }
    }
    std::error_code ec;
    for (const fs::path& f : folders) {
        looked->push_back(systempath::Text(f));
        if (fs::is_regular_file(f / file, ec)) return systempath::Text(f / file);
    }
    return {};
}

int RunScenario(const RunOptions& options, std::ostream& out, std::ostream& err) {
    const auto wallStart = std::chrono::steady_clock::now();
    ScenarioError problem;
    std::optional<Scenario> loaded = LoadScenario(options.scenario, &problem);
    if (!loaded) {
        err << "twsim run: " << problem.Text() << "\n";
        return 2;
    }
    Scenario& scenario = *loaded;
    // Reports a scenario error at a line of the file, and gives the exit code 2 of a wrong
    // scenario.
    auto bad = [&](int line, const std::string& message) {
        err << "twsim run: " << ScenarioError{scenario.path, line, message}.Text() << "\n";
        return 2;
    };

    // Everything the file names is checked before anything runs.
    if (std::error_code ec;
        !scenario.soundFolder.empty() && !fs::is_directory(systempath::FromText(scenario.soundFolder), ec)) {
        return bad(scenario.soundFolderLine, "sound_folder " + scenario.soundFolder + " is not a folder");
    }
    SessionSetup setup;
    setup.soundFolder = scenario.soundFolder;
    setup.gauges = scenario.gauges;
    const std::vector<std::string> moduleNames =
        scenario.modules.empty() ? std::vector<std::string>(std::begin(kDefaultModules), std::end(kDefaultModules))
                                 : scenario.modules;
    for (size_t i = 0; i < moduleNames.size(); ++i) {
        std::vector<std::string> looked;
        const std::string path = FindModule(moduleNames[i], &looked, options.modules);
        if (path.empty()) {
            std::string where;
            for (const std::string& f : looked) where += (where.empty() ? "" : ", ") + f;
            // The module's line in the scenario when it has one, else 0, for the default modules.
            return bad(i < scenario.moduleLines.size() ? scenario.moduleLines[i] : 0,
                       "module " + moduleNames[i] + " not found (looked in " + where + ")");
        }
        setup.modules.push_back(path);
    }
    // By default, in the current folder, named after the scenario: climb.toml gives climb-run.
    const fs::path outFolder = options.out.empty()
                                   ? fs::path(systempath::FromText(scenario.path).stem().native() + fs::path("-run").native())
                                   : systempath::FromText(options.out);
    // fs::equivalent fails, and the check passes, while either folder does not exist yet.
    if (std::error_code ec;
        !scenario.soundFolder.empty() && fs::equivalent(outFolder, systempath::FromText(scenario.soundFolder), ec)) {
        // The outputs would replace the folder's logfile.txt, its switch for logging.
        err << "twsim run: the output folder must not be the sound folder " << scenario.soundFolder << "\n";
        return 2;
    }
    if (options.fps < 0 || options.fps > 120) {
        err << "twsim run: --fps must lie between 0 (no film) and 120\n";
        return 2;
    }

    SessionError openError;
    std::unique_ptr<Session> session = Session::Open(setup, &openError);
    if (!session) {
        int line = 0;
        if (openError.module >= 0 && static_cast<size_t>(openError.module) < scenario.moduleLines.size()) {
            line = scenario.moduleLines[static_cast<size_t>(openError.module)];
        }
        // A gauge's line takes precedence over a module's when the error names both.
        if (openError.gauge >= 0) line = scenario.gaugeLines[static_cast<size_t>(openError.gauge)];
        return bad(line, openError.message);
    }
    // The items the events name, as the session read the folder.
    if (!ResolveScenario(scenario, session->soundCheck(), &problem)) {
        err << "twsim run: " << problem.Text() << "\n";
        return 2;
    }
    // Without it the modules find no simulator: no sound device, no timers.
    if (session->sim().mainWindow() == nullptr) {
        err << "twsim run: cannot open the simulator's main window (no desktop to make it on)\n";
        return 3;
    }

#ifndef _WIN32
    LivePlayer player;
    if (options.play) {
        std::string why;
        if (!player.Open(session->audioRate(), kLiveLead, &why)) {
            err << "twsim run: --play: " << why << "\n";
            return 2;
        }
    }
#endif

    std::error_code ec;
    fs::create_directories(outFolder, ec);
    if (ec) {
        err << "twsim run: cannot make the output folder " << systempath::Text(outFolder) << ": " << ec.message() << "\n";
        return 3;
    }
    RemoveOldOutputs(outFolder);
    std::string why;
    auto failed = [&](const std::string& what) {
        err << "twsim run: " << what << "\n";
        return 3;
    };
    WavWriter sound;
    if (!sound.Open(systempath::Text(outFolder / "sound.wav"), session->audioRate(), &why)) return failed(why);
    std::ofstream csv(outFolder / "variables.csv");
    if (!csv) return failed("cannot write " + systempath::Text(outFolder / "variables.csv"));
    csv << "time,variable,value,access\n";
    auto writeVariables = [&](double time) {
        char t[32];
        std::snprintf(t, sizeof t, "%.3f", time);
        for (const VariableSample& v : session->lastVariables()) {
            char value[40] = "";
            if (v.value) std::snprintf(value, sizeof value, "%.10g", *v.value);
            csv << t << ',' << CsvField(v.name) << ',' << value << ','
                << (v.read && v.written ? "read+write" : v.written ? "write" : "read") << '\n';
        }
    };
    // Time 0 records what the gauges touched while they were placed during Session::Open.
    writeVariables(0.0);  // placing the gauges
    RunPictures pictures(outFolder, options.fps, options.scale);

    const double end = scenario.End();
    const uint64_t endMs = static_cast<uint64_t>(std::llround(end * 1000));
    Progress progress(end, OnTerminal());
    std::vector<Ramp> ramps;
    size_t next = 0;

    const CatchInterrupt catchInterrupt;
    // Goes on while events remain or the next update still falls within the scenario's end,
    // compared in whole milliseconds. Ctrl-C ends it between updates.
    while ((next < scenario.events.size() || UpdateTimeMs(session->updates() + 1) <= endMs) && !interrupted) {
        const uint64_t updateMs = UpdateTimeMs(session->updates() + 1);
        const double updateTime = static_cast<double>(updateMs) / 1000.0;
        std::vector<double> snapshotTimes;
        // Fires every event whose time, rounded to the millisecond, is not after this update's.
        // The loop stops at the first later event, so the events must come sorted by time.
        for (; next < scenario.events.size() && std::llround(scenario.events[next].at * 1000) <= static_cast<long long>(updateMs);
             ++next) {
            const ScenarioEvent& e = scenario.events[next];
            switch (e.kind) {
                case EventKind::Set: {
                    // A new Set of a variable drops any ramp already running on it, so the later
                    // event wins.
                    const std::string key = ParseVariableName(e.variable)->key;
                    ramps.erase(std::remove_if(ramps.begin(), ramps.end(), [&](const Ramp& r) { return r.key == key; }),
                                ramps.end());
                    if (e.ramp) {
                        // Without `from`, the ramp starts at the variable's current value, or 0
                        // when it has none.
                        ramps.push_back({e.variable, key, e.at, e.from.value_or(session->Variable(e.variable).value_or(0.0)),
                                         e.to, e.over});
                    } else {
                        session->SetVariable(e.variable, e.value);
                    }
                    break;
                }
                case EventKind::Command: session->Command(e.target, e.command, e.volume, e.pan); break;
                case EventKind::Master: session->Master(e.command); break;
                case EventKind::Notice: session->Notice(e.notice, e.view); break;
                case EventKind::Slew: session->Slew(e.on); break;
                case EventKind::Test: session->PressTest(e.test, e.testValue); break;
                case EventKind::Reload: session->Reload(); break;
                case EventKind::Snapshot: snapshotTimes.push_back(e.at); break;
            }
        }
        for (auto it = ramps.begin(); it != ramps.end();) {
            // From 0 to 100 starting at 2 s over 4 s, the update at 3 s gives f = 0.25 and sets
            // 25.
            const double f = std::clamp((updateTime - it->at) / it->over, 0.0, 1.0);
            session->SetVariable(it->variable, it->from + (it->to - it->from) * f);
            // The ramp is dropped only after its final value has been set.
            it = f >= 1.0 ? ramps.erase(it) : it + 1;
        }

        session->Step();
        const std::vector<int16_t> audio = session->TakeAudio();
        // The count passed is the sample count halved.
        if (!sound.Append(audio.data(), audio.size() / 2, &why)) return failed(why);
#ifndef _WIN32
        if (options.play) player.Push(audio);
#endif
        writeVariables(session->now());

        // The snapshot times fired in this update go along with this step's session state.
        if (!pictures.Add(*session, snapshotTimes, &why)) return failed(why);
        progress.Show(session->now());
    }
    progress.Done();
#ifndef _WIN32
    if (options.play) player.Finish();
#endif
    // Done before the log is copied below, so the copy comes after the session has finished.
    session->Finish();

    if (!sound.Close(&why)) return failed(why);
    csv.close();
    if (!csv) return failed("cannot finish " + systempath::Text(outFolder / "variables.csv"));
    if (!pictures.Finish(outFolder / "sound.wav", &why)) return failed(why);
    fs::copy_file(session->logPath(), outFolder / "logfile.txt", fs::copy_options::overwrite_existing, ec);
    if (ec) return failed("cannot copy the sound module's log: " + ec.message());

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const SessionReport& report = session->report();
    std::string placed;
    for (const auto& gauge : session->sim().gauges()) placed += (placed.empty() ? "" : ", ") + gauge->name;

    std::vector<std::pair<std::string, std::string>> outputs = {
        {"sound", "sound.wav"},
        {"video", pictures.Film()},
        {"variables", "variables.csv"},
        {"log", "logfile.txt"},
        {"summary", "summary.txt"}};
    if (options.json) outputs.emplace_back("json", "summary.json");

    std::ostringstream text;
    text << "Scenario:     " << scenario.path << "\n";
    text << "Sound folder: " << (scenario.soundFolder.empty() ? std::string("(none)") : scenario.soundFolder) << " ("
         << session->soundCheck().items.size() << " sound items)\n";
    text << "Panel:        " << placed << "\n";
#ifdef _WIN32
    const char* heard = options.silent ? " (silent)" : " (heard live)";
#else
    const char* heard = options.play ? " (live)" : "";
#endif
    // `end` in the report is how far the run got, which is short of the scenario's end when
    // interrupted.
    text << "Ran " << SecondsText(report.end) << " s of " << kClock << " (" << report.updates << " updates) in " << SecondsText(wall)
         << " s" << heard
         << (interrupted ? ", interrupted (the scenario runs to " + SecondsText(end) + " s)" : std::string()) << "\n\n";
    text << FormatReportText(report);
    text << "\nOutputs in " << systempath::Text(outFolder) << ":\n";
    for (const auto& [what, file] : outputs) text << "  " << std::left << std::setw(10) << what << file << "\n";
    for (const std::string& s : pictures.Snapshots()) text << "  " << std::left << std::setw(10) << "snapshot" << s << "\n";

    std::ofstream(outFolder / "summary.txt") << text.str();
    if (options.json) {
        nlohmann::json json = ReportJson(report);
        // Paths are this system's text; JSON is UTF-8.
        json["scenario"] = systempath::Utf8(scenario.path);
        json["soundFolder"] = systempath::Utf8(scenario.soundFolder);
        json["gauges"] = nlohmann::json::array();
        for (const auto& gauge : session->sim().gauges()) json["gauges"].push_back(gauge->name);
        json["wallSeconds"] = std::round(wall * 1000) / 1000;
        json["outputFolder"] = systempath::Utf8(systempath::Text(outFolder));
        json["outputs"] = nlohmann::json::object();
        for (const auto& [what, file] : outputs) json["outputs"][what] = file;
        json["snapshots"] = pictures.SnapshotFiles();
        json["interrupted"] = interrupted != 0;
        // Bytes that are not valid UTF-8 are replaced instead of making dump throw.
        const std::string document = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::ofstream(outFolder / "summary.json") << document;
        out << document;
    } else {
        out << text.str();
    }
    out.flush();
    // Only findings decide 1. A run cut short by Ctrl-C without findings still exits 0.
    return report.findings.empty() ? 0 : 1;
}
