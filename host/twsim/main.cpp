// twsim: the substitute simulator's command-line program.
//
//   twsim check <sound folder> [--json]
//   twsim check --simulator <simulator folder> [--json]
//       what the sound module makes of a folder with twsound.cfg and WAV
//       files (with --simulator, the folder the module reads:
//       <simulator folder>\Sound\Tarnwick_HX8); exits 1 when an item line is
//       dropped, a WAV file cannot be used or the configuration cannot be
//       read.
//   twsim run <scenario> [--out DIR] [--modules DIR] [--play] [--json] [--fps N]
//       flies the modules through a scenario (docs/scenarios.md) and leaves
//       the sound, the panel's film, the variables, the sound module's log
//       and a summary in DIR; exits 1 when the summary lists something
//       suspicious, 2 when the scenario is wrong (before anything runs).
//   twsim serve [--sound-folder DIR | --simulator DIR] [--panel DIR] [--port N] [--address A]
//       the live panel in a browser: prints the address to open, runs until
//       Ctrl-C; exits 2 when the folder, address or port cannot be had.
//
// twsim.exe, the Windows build, offers check (asking the machine's own
// DirectSound about each WAV file's format), and run and serve, which drive
// the .gau files in real time through the real platform: the modules' sound
// comes out of the machine's sound device (--silent: none; there is no
// --play), and the panel's film and snapshots need the Linux build. Started
// from Explorer, with a folder dropped on it or none, it waits for Enter
// before its console closes.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "check.h"

#ifdef _WIN32
#include <windows.h>

#include "backend.h"
#include "explorer_console.h"
#include "machine_directsound.h"
#else
#include <native_path.h>
#endif
#include "run.h"
#include "serve.h"

namespace {

// The folder the sound module reads below the simulator's folder.
constexpr const char* kSoundFolderBelowSimulator = "Sound\\Tarnwick_HX8";

// CLI11's ExistingDirectory, with the same message, on this system's own
// file functions.
const CLI::Validator kExistingFolder(
    [](std::string& path) { return KindOfPath(path) == PathKind::Folder ? std::string() : "Directory does not exist: " + path; },
    "DIR", "ExistingFolder");

// The sound folder the module reads below the simulator's folder, as this
// system finds it (natively, as the stand-ins do, without regard to case).
std::string SoundFolderBelow(const std::string& simulator) {
    const std::string path = simulator + (simulator.empty() || simulator.back() == '\\' || simulator.back() == '/' ? "" : "\\") +
                             kSoundFolderBelowSimulator;
#ifdef _WIN32
    return path;
#else
    return NativePath(path.c_str());
#endif
}

int Twsim(int argc, char** argv) {
    CLI::App app{"twsim: runs the gauge modules' own code outside the simulator"};
    app.require_subcommand(1);

    std::string folder;
    std::string simulator;
    bool json = false;
    CLI::App* check = app.add_subcommand("check", "Show what the sound module makes of a sound folder");
    CLI::Option* folderOption =
        check->add_option("folder", folder, "Folder holding twsound.cfg and the WAV files")->check(kExistingFolder);
    check->add_option("--simulator", simulator,
                      std::string("The simulator's folder: check the folder the module reads, ") + kSoundFolderBelowSimulator +
                          " below it")
        ->check(kExistingFolder)
        ->excludes(folderOption);
    check->add_flag("--json", json, "Print the result as one JSON document");
#ifdef _WIN32
    bool formatTable = false;
    check->add_flag("--format-table", formatTable,
                    "Judge the WAV files' formats by the format table instead of this machine's DirectSound");
#endif

    RunOptions run;
    CLI::App* runCommand = app.add_subcommand("run", "Fly the modules through a scenario: sound, panel film, variables, summary");
    runCommand->add_option("scenario", run.scenario, "The scenario file (TOML)")->required();
    runCommand->add_option("--out", run.out, "Output folder (default: <scenario name>-run)");
    runCommand->add_option("--modules", run.modules, "Folder to take the modules the scenario names from (default: beside twsim)")
        ->check(kExistingFolder);
#ifdef _WIN32
    runCommand->add_flag("--silent", run.silent, "Nothing out of the sound device (sound.wav is written all the same)");
#else
    runCommand->add_flag("--play", run.play, "Play the sound live through the sound device, in real time");
#endif
    runCommand->add_flag("--json", run.json, "Print the summary as JSON (and write summary.json)");
    runCommand->add_option("--fps", run.fps, "Frames a second of the panel film; 0 for none")->capture_default_str();

    ServeOptions serve;
    std::string serveSimulator;
    CLI::App* serveCommand = app.add_subcommand("serve", "The live panel in a browser: gauges, sliders, sounds, log, with the sound");
    CLI::Option* soundFolderOption =
        serveCommand->add_option("--sound-folder", serve.soundFolder, "Folder holding twsound.cfg and the WAV files");
    serveCommand->add_option("--simulator", serveSimulator,
                             std::string("The simulator's folder: the sound folder is the one the module reads, ") +
                                 kSoundFolderBelowSimulator + " below it")
        ->check(kExistingFolder)
        ->excludes(soundFolderOption);
    serveCommand->add_option("--panel", serve.panelFolder,
                             "The aircraft's panel folder: its panel.cfg lays out the page, its module files are used");
    serveCommand->add_option("--port", serve.port, "Port to listen on; 0 for any free one")->capture_default_str();
    serveCommand->add_option("--address", serve.address, "Address to listen on (another than this machine's loopback "
                                                         "lets other machines in)")
        ->capture_default_str();
#ifdef _WIN32
    bool serveSilent = false;
    serveCommand->add_flag("--silent", serveSilent, "Nothing out of the sound device (the page still shows what plays)");
#endif

    try {
        app.parse(argc, argv);
        if (check->parsed() && folder.empty() && simulator.empty()) {
            throw CLI::RequiredError("a sound folder, or --simulator with the simulator's folder,");
        }
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }

    const auto soundFolderOf = [](const std::string& simulatorFolder, std::string* sound) {
        *sound = SoundFolderBelow(simulatorFolder);
        if (KindOfPath(*sound) == PathKind::Folder) return true;
        std::cerr << "The simulator's folder has no " << kSoundFolderBelowSimulator << ": " << *sound << "\n";
        return false;
    };
    if (check->parsed()) {
        if (!simulator.empty() && !soundFolderOf(simulator, &folder)) return 2;
        DirectSoundAnswer directSound;
#ifdef _WIN32
        if (!formatTable) directSound = MachineDirectSound();
#endif
        const CheckReport report = RunCheck(folder, directSound);
        std::cout << (json ? FormatCheckJson(report) : FormatCheckText(report));
        std::cout.flush();
        return report.ok() ? 0 : 1;
    }
    if (serveCommand->parsed() && !serveSimulator.empty() && !soundFolderOf(serveSimulator, &serve.soundFolder)) return 2;
#ifdef _WIN32
    if (runCommand->parsed()) {
        win32backend::SetSilent(run.silent);
        return RunScenario(run, std::cout, std::cerr);
    }
    if (serveCommand->parsed()) {
        win32backend::SetSilent(serveSilent);
        return RunServe(serve, std::cout, std::cerr);
    }
#else
    if (runCommand->parsed()) return RunScenario(run, std::cout, std::cerr);
    if (serveCommand->parsed()) return RunServe(serve, std::cout, std::cerr);
#endif
    return 0;
}

#ifdef _WIN32
// A folder dropped on twsim.exe in Explorer, or a file in it (twsound.cfg,
// a WAV file): the folder to check.
std::string DroppedFolder(const std::string& path) {
    if (KindOfPath(path) == PathKind::Folder) return path;
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsCommandWord(const std::string& word) {
    return word == "check" || word == "run" || word == "serve" || word.empty() || word[0] == '-';
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    ShowAnsiText();
    const bool ownConsole = OwnsConsole();
    std::vector<std::string> words(argv, argv + argc);
    if (words.size() == 2 && !IsCommandWord(words[1]) && KindOfPath(words[1]) != PathKind::Missing) {
        words = {words[0], "check", DroppedFolder(words[1])};
    }
    if (words.size() == 1 && ownConsole) {
        std::cout << "twsim checks a sound folder the way the sound module reads it.\n\n"
                     "Drop the folder that holds twsound.cfg (for example <simulator folder>\\"
                  << kSoundFolderBelowSimulator
                  << ") on twsim.exe, or run, in a command prompt:\n\n"
                     "  twsim.exe check <sound folder>\n"
                     "  twsim.exe check --simulator <simulator folder>\n"
                     "  twsim.exe check --help\n\n"
                     "The workbench: the gauges in a browser, their sounds through this machine's sound device:\n\n"
                     "  twsim.exe serve --panel <aircraft's panel folder> --simulator <simulator folder>\n"
                     "  twsim.exe serve --help\n"
                     "  twsim.exe run <scenario> (twsim.exe run --help)\n";
        WaitForEnter();
        return 0;
    }
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    const int code = Twsim(static_cast<int>(args.size()), args.data());
    if (ownConsole) WaitForEnter();
    return code;
#else
    return Twsim(argc, argv);
#endif
}
