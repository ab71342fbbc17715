// What `twsim serve --panel <folder>` makes of an aircraft's panel folder:
// the module files to load, the gauges to place and in which order (the
// simulator's: window by window, gauge by gauge), the page's picture of the
// panel windows with every gauge's spot, and the builder's mistakes as the
// simulator would leave them.
//
// A module is taken from the panel folder when it holds the module's file
// (natively <module>.so; the simulator's <module>.gau is a Windows module),
// else from the built ones. A gauge of a module that is neither is another
// module's (the aircraft's other gauges, the simulator's own): its spot is a
// labelled empty box. Gauges of a window closed when the panel loads are
// not placed: the simulator makes them when the window opens.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel_config.h"

struct PanelSpot {
    std::string label;  // "tw_hx8!EngOilPress1", as panel.cfg names it
    std::string key;    // "gauge03"
    double x = 0, y = 0, width = 0, height = 0;  // in the window's units
    int placed = -1;    // its index among the placed gauges; -1: nothing placed there
    std::string empty;  // for a spot without a gauge, why
};

struct PanelWindowLayout {
    std::string name;   // "Window00"
    std::string title;
    std::string ident;
    int position = -1;  // -1: not given
    bool visible = true;
    double width = 0, height = 0;  // size_mm, or what its spots cover
    std::vector<PanelSpot> spots;
};

struct PanelPlan {
    std::vector<std::string> modules;  // files to load, each once
    std::vector<std::string> gauges;   // names to place, in order
    std::vector<PanelWindowLayout> windows;
    std::vector<std::string> notes;    // mistakes and what the simulator makes of them
    std::vector<std::string> sources;  // where each module comes from, for the terminal
};

// `built` gives the built module file of that name, or empty for none.
PanelPlan PlanPanel(const PanelConfig& config, const std::filesystem::path& folder,
                    const std::function<std::string(const std::string& module)>& built);

// The same for the panel.cfg of `folder` (its name compared without regard
// to case); nothing, and why, when the folder holds none or it cannot be read.
std::optional<PanelPlan> PlanPanelFolder(const std::filesystem::path& folder,
                                         const std::function<std::string(const std::string& module)>& built,
                                         std::string* error);
