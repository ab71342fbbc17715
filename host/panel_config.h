// An aircraft's panel.cfg, read as the simulator reads it: which panel
// windows exist, how large each is drawn, whether it is open at the start,
// and which gauges it places where.
//
// The file is an INI file of the Windows kind: sections "[Name]", lines
// "key=value"; section and key names compare without regard to case (the
// first of two equal ones counts), blanks around names and values do not
// count, text after "//" or ";" is a comment, blank lines are nothing, and
// lines may end in CR LF.
//
// Which windows exist: with a [Window Titles] section, the windows it lists
// as Window00, Window01, ... up to the first number it leaves out (at most
// 64), each titled so; without it, every [WindowNN] section. A window's
// section gives
//   size_mm=W,H    the window's design size: the units of its gauges' places
//   position=N     where it opens on the screen (0 top left ... 8 bottom right)
//   visible=0|1    whether it is open when the panel loads (1 when left out)
//   ident=I        its identifier, a number or a name
//   gaugeNN=module!gauge, x, y[, w[, h]]
// Gauges are read as gauge00, gauge01, ... up to the first number left
// out: one after a gap is never placed. A gauge given no width is drawn at
// its own size; given a width only, scaled to it with its height in
// proportion; given both, stretched to them.
//
// What the simulator would leave out, or what is likely a mistake, is noted
// with its line: a gauge after a gap, a line it cannot read, a window listed
// without a section or a section of a window not listed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PanelGaugeLine {
    std::string key;     // "gauge03", as written
    int number = 0;      // 3
    size_t line = 0;     // in panel.cfg, from 1
    std::string module;  // "tw_hx8", as written
    std::string gauge;   // "EngOilPress1", as written
    double x = 0, y = 0;
    std::optional<double> width, height;
};

struct PanelWindow {
    std::string name;   // "Window00"
    int number = 0;
    size_t line = 0;    // of its section's header; 0 when it has none
    std::string title;  // from [Window Titles]; empty without
    std::optional<double> widthMm, heightMm;  // size_mm
    std::optional<int> position;
    bool visible = true;
    std::string ident;
    std::vector<PanelGaugeLine> gauges;  // in number order, up to the first gap
};

struct PanelNote {
    size_t line = 0;  // 0: about the file as a whole
    std::string text;
};

struct PanelConfig {
    std::vector<PanelWindow> windows;  // the windows that exist, by number
    std::vector<PanelNote> notes;
};

PanelConfig ReadPanelConfig(std::string_view text);

// Reads the file; nothing, and why, when it cannot be read.
std::optional<PanelConfig> ReadPanelConfigFile(const std::string& path, std::string* error);

// A name as the simulator compares the names of panel.cfg (sections, keys,
// modules): without regard to case.
std::string PanelNameKey(std::string_view name);
