// panel.cfg as the simulator reads it: which windows exist and how they are
// drawn, which gauges are placed where, and what the simulator would leave
// out of a builder's file, with the line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "panel_config.h"

namespace {

// A window as a line of text, for comparing: "Window00 'Main Panel' 416x208
// pos 7 open ident MAIN: gauge00 tw_hx8!EngOilPress1 0,0 104x104; ..."
std::string Describe(const PanelWindow& w) {
    // Title, size, position and ident appear only when set; open or closed always appears, then
    // each gauge in order.
    std::ostringstream out;
    out << w.name;
    if (!w.title.empty()) out << " '" << w.title << "'";
    // Whenever a width was read, the window size is printed as width x height.
    if (w.widthMm) out << " " << *w.widthMm << "x" << *w.heightMm;
    if (w.position) out << " pos " << *w.position;
    out << (w.visible ? " open" : " closed");
    if (!w.ident.empty()) out << " ident " << w.ident;
    out << ":";
    for (const PanelGaugeLine& g : w.gauges) {
        out << " " << g.key << " " << g.module << "!" << g.gauge << " " << g.x << "," << g.y;
        // A gauge's height is optional on its own: a line with three numbers after the name prints
        // its width with '?' for the height, as in 52x?.
        if (g.width) out << " " << *g.width << "x" << (g.height ? std::to_string(static_cast<int>(*g.height)) : "?");
        out << ";";
    }
    return out.str();
}

// One panel.cfg text, the windows the reader must produce in order, and the start of each note it
// must report.
struct ConfigCase {
    const char* name;
    std::string text;
    std::vector<std::string> windows;  // Describe() of each
    std::vector<std::string> notes;    // "line: part of the text", in order
};

const ConfigCase kCases[] = {
    {"two windows, as a builder writes them",
     "// Main panel and a radio stack\r\n"
     "[Window Titles]\r\n"
     "Window00=Main Panel\r\n"
     "window01 = Engines ; the second one\r\n"
     "\r\n"
     "[WINDOW00]\r\n"
     "SIZE_MM=1024,768\r\n"
     "position=7\r\n"
     "visible=1\r\n"
     "ident=MAIN_PANEL\r\n"
     "gauge00=tw_hx8!EngOilPress1, 0, 0, 104, 104\r\n"
     "Gauge01=SimIcons!Kneeboard Icon,  297, 164 // another module's\r\n"
     "gauge02 = tw_hx8!EngOilTemp1 , 10.5 , -8 , 52\r\n"
     "\r\n"
     "[Window01]\r\n"
     "size_mm=208,104\r\n"
     "visible=0\r\n"
     "ident=10055\r\n"
     "gauge00=tw_hx8!EngVib1,0,0\r\n"
     "gauge01=tw_sound!tw_sound, 0, 0, 1, 1\r\n",
     {"Window00 'Main Panel' 1024x768 pos 7 open ident MAIN_PANEL: gauge00 tw_hx8!EngOilPress1 0,0 104x104; "
      "Gauge01 SimIcons!Kneeboard Icon 297,164; gauge02 tw_hx8!EngOilTemp1 10.5,-8 52x?;",
      "Window01 'Engines' 208x104 closed ident 10055: gauge00 tw_hx8!EngVib1 0,0; gauge01 tw_sound!tw_sound 0,0 1x1;"},
     {}},
    {"without [Window Titles] every window section counts, in number order",
     "[Window01]\ngauge00=a!B,1,2\n[Window00]\ngauge00=c!D,3,4\n[Views]\nVIEW_FORWARD_DIR=0,0,0\n",
     {"Window00 open: gauge00 c!D 3,4;", "Window01 open: gauge00 a!B 1,2;"},
     {}},
    {"gauges after a gap in the numbering are not read",
     "[Window00]\ngauge00=a!One,0,0\ngauge01=a!Two,0,0\ngauge03=a!Four,0,0\ngauge04=a!Five,0,0\n",
     {"Window00 open: gauge00 a!One 0,0; gauge01 a!Two 0,0;"},
     {"4: [Window00] has no gauge02: the simulator stops reading gauges there, so gauge03, gauge04 are not placed"}},
    {"a gauge key given twice, and one with one digit",
     "[Window00]\ngauge00=a!One,0,0\ngauge00=a!Again,5,5\ngauge1=a!Two,0,0\n",
     {"Window00 open: gauge00 a!One 0,0;"},
     {"3: [Window00] gauge00 is given again (first on line 2): only the first counts",
      "4: [Window00] gauge1 is never read: gauges are numbered with two digits (gauge01)"}},
    {"gauge lines the simulator cannot place",
     "[Window00]\ngauge00=NoBang, 0, 0\ngauge01=a!B, 10\ngauge02=a!C, 1, 2, wide, 3\ngauge03=!D, 1, 2\ngauge04=a!E, 1, 2, -5\n",
     {"Window00 open: gauge02 a!C 1,2; gauge04 a!E 1,2;"},
     {"2: [Window00] gauge00: \"NoBang\" names no gauge", "3: [Window00] gauge01: a!B has no place (x, y): not placed",
      "4: [Window00] gauge02: the width \"wide\" is not a size: drawn at its own size",
      "5: [Window00] gauge03: \"!D\" names no gauge",
      "6: [Window00] gauge04: the width \"-5\" is not a size"}},
    {"[Window Titles] decides which windows exist",
     "[Window Titles]\nWindow00=Main\nWindow01=Radio\nWindow03=Far\n[Window00]\ngauge00=a!B,0,0\n[Window02]\ngauge00=a!C,0,0\n",
     {"Window00 'Main' open: gauge00 a!B 0,0;", "Window01 'Radio' open:"},
     {"3: [Window Titles] lists Window01 (Radio), but there is no [Window01] section: an empty window",
      "4: [Window Titles] has no Window02: the simulator stops there, and makes no window Window03",
      "7: [Window02] is not listed in [Window Titles]: the simulator does not make it"}},
    {"window settings it cannot read",
     "[Window00]\nsize_mm=640\nposition=9\nvisible=yes\n[Window 01]\ngauge00=a!B,0,0\n[Window00]\ngauge00=a!C,0,0\n",
     {"Window00 open:"},
     {"2: [Window00] size_mm=640 is not a width and a height: ignored", "3: [Window00] position=9 is not one of 0 to 8",
      "4: [Window00] visible=yes is not 0 or 1: the window opens", "5: [Window 01] is not a window section",
      "7: [Window00] appears again (first on line 1): only the first is read"}},
    {"lines that are not key=value, and a section never closed",
     "[Window00\n[Window00]\njust words\ngauge00=a!B,0,0\n",
     {"Window00 open: gauge00 a!B 0,0;"},
     {"1: \"[Window00\" opens a section without closing it", "3: \"just words\" is not a key=value line"}},
    {"no window at all", "; nothing but a comment\n\n", {}, {"0: no panel window: the file has no [Window00] section"}},
};

// Runs WindowsGaugesAndNotes once for each entry of kCases.
class PanelConfigFiles : public testing::TestWithParam<ConfigCase> {};

TEST_P(PanelConfigFiles, WindowsGaugesAndNotes) {
    const ConfigCase& c = GetParam();
    // ReadPanelConfig works on the text itself; no file is touched.
    const PanelConfig config = ReadPanelConfig(c.text);
    std::vector<std::string> windows;
    for (const PanelWindow& window : config.windows) windows.push_back(Describe(window));
    EXPECT_EQ(windows, c.windows);
    // On a count mismatch the lambda, invoked at once, prints every note produced as "line: text",
    // so the whole list shows in the failure.
    ASSERT_EQ(config.notes.size(), c.notes.size()) << [&] {
        std::string all;
        for (const PanelNote& note : config.notes) all += std::to_string(note.line) + ": " + note.text + "\n";
        return all;
    }();
    for (size_t i = 0; i < c.notes.size(); ++i) {
        const std::string got = std::to_string(config.notes[i].line) + ": " + config.notes[i].text;
        // rfind at position 0 checks that the note starts with the expected text, so a case needs
        // to give only the leading part of a longer note.
        EXPECT_EQ(got.rfind(c.notes[i], 0), 0u) << got;
    }
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Table, PanelConfigFiles, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

std::string Read(const std::string& path) {
    // Binary mode keeps carriage returns, so the reader sees the bytes as they are; a file that
    // cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The gauge lines of a text: every line that starts with "gauge" and a digit, without its end.
std::vector<std::string> GaugeLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Drops the CR that getline leaves on CRLF files, so lines compare equal across line
        // endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only lower-case "gauge" followed by a digit counts, so a key written as Gauge01 is not
        // collected.
        if (line.rfind("gauge", 0) == 0 && line.size() > 5 && std::isdigit(static_cast<unsigned char>(line[5]))) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The lines the README gives for panel.cfg, put into a main panel window,
// place the eight instruments in two rows of four and the sound gauge in a
// corner; the release's fragment and the example panel folder (on which the
// README's screenshot is taken) hold the same lines.
TEST(PanelConfigReadme, TheReadmeLinesGiveTheLayoutItShows) {
    const std::vector<std::string> readme = GaugeLines(Read(TW_SOURCE_DIR "/README.md"));
    // The README's gauge lines are the reference: eight instruments and the sound gauge.
    ASSERT_EQ(readme.size(), 9u);
    std::string file = "[Window00]\r\n";
    // Each line gets a CRLF end under a single [Window00] header, as a builder would paste them.
    for (const std::string& line : readme) file += line + "\r\n";
    const PanelConfig config = ReadPanelConfig(file);
    // The README lines alone must raise no note.
    EXPECT_TRUE(config.notes.empty());
    ASSERT_EQ(config.windows.size(), 1u);
    const std::vector<PanelGaugeLine>& gauges = config.windows[0].gauges;
    ASSERT_EQ(gauges.size(), 9u);
    const char* names[] = {"EngOilPress1", "EngOilPress2", "EngOilTemp1", "EngOilTemp2",
                           "EngOilQty1",   "EngOilQty2",   "EngVib1",     "EngVib2"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(gauges[i].module, "tw_hx8");
        EXPECT_EQ(gauges[i].gauge, names[i]);
        // Gauge i sits in column i % 4 and row i / 4 of 104-unit cells: EngOilQty2, with i = 5,
        // lands at 104,104.
        EXPECT_EQ(gauges[i].x, 104 * (i % 4));
        EXPECT_EQ(gauges[i].y, 104 * (i / 4));
        EXPECT_EQ(gauges[i].width, 104);
        EXPECT_EQ(gauges[i].height, 104);
    }
    EXPECT_EQ(gauges[8].module + "!" + gauges[8].gauge, "tw_sound!tw_sound");
    EXPECT_EQ(gauges[8].width, 1);

    // The release fragment and the example panel must carry the same gauge lines as the README,
    // compared with CRs dropped.
    EXPECT_EQ(GaugeLines(Read(TW_SOURCE_DIR "/release/panel_fragment.cfg")), readme);
    EXPECT_EQ(GaugeLines(Read(TW_SOURCE_DIR "/examples/panel/panel.cfg")), readme);
    const PanelConfig example = ReadPanelConfig(Read(TW_SOURCE_DIR "/examples/panel/panel.cfg"));
    EXPECT_TRUE(example.notes.empty());
    ASSERT_EQ(example.windows.size(), 1u);
    // The window is 416 by 208, which is 4 × 104 across and 2 × 104 down.
    EXPECT_EQ(example.windows[0].widthMm, 416);
    EXPECT_EQ(example.windows[0].heightMm, 208);
}

TEST(PanelConfigReadme, AFileThatCannotBeReadSaysSo) {
    std::string why;
    // A missing file makes ReadPanelConfigFile return false and put a reason containing "cannot
    // open" into the string passed.
    EXPECT_FALSE(ReadPanelConfigFile(TW_SOURCE_DIR "/no/such/panel.cfg", &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos);
}

}  // namespace
