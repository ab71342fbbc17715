// `twsim run`: plays a scenario through a session and leaves what happened
// in one folder: sound.wav, the panel as panel.mp4 (or PNG frames),
// panel-<time>.png snapshots, variables.csv, logfile.txt and summary.txt
// (summary.json too with --json).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct RunOptions {
    std::string scenario;
    std::string out;          // empty: <scenario name>-run in the current folder
    std::string modules;      // the folder the modules are taken from; empty: beside twsim, or where the build made them
    bool play = false;        // live through the sound device, in real time (the Linux build: SDL)
    bool silent = false;      // Windows: nothing out of the sound device (the modules' DirectSound plays live there)
    bool json = false;        // print the summary as JSON (and write summary.json)
    int fps = 18;             // frames a second of the film; 0: none
    double scale = 2.0;       // the panel's size in the film and the snapshots
};

// "16.50": a time in seconds as the run's outputs name it.
std::string SecondsText(double seconds);

// Exit codes: 0 the run is clean, 1 the summary lists something suspicious,
// 2 the scenario or its setting is wrong (nothing ran), 3 the run could not
// write its outputs.
int RunScenario(const RunOptions& options, std::ostream& out, std::ostream& err);

// The file of a module given by name ("tw_hx8": tw_hx8.so natively,
// tw_hx8.gau on Windows), looked for in `folder`, or when that is empty
// beside twsim, then where the build made it; or by path (anything with a
// slash, or on Windows a backslash, as it is). Empty when not found;
// `looked` gets the folders looked in.
std::string FindModule(const std::string& entry, std::vector<std::string>* looked, const std::string& folder = {});
