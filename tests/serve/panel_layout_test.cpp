// What twsim serve makes of a panel folder: which module files it loads,
// which gauges it places in which order, where each spot lies and how large
// it is, and the builder's mistakes named as the simulator would leave them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "panel_layout.h"

namespace fs = std::filesystem;

namespace {

// The built modules, as twsim finds them.
std::string Built(const std::string& module) {
    // Maps a module name to the built file the test gives twsim. Any other name gets an empty
    // path, meaning no built module, as for SimIcons and fs9gps in the cases.
    if (module == "tw_hx8") return TW_HX8_PATH;
    if (module == "tw_sound") return TW_SOUND_PATH;
    return {};
}

// A window as a line of text: "Window00 416x208: EngOilPress1@0,0 104x104 #0; ..."
std::string Describe(const PanelWindowLayout& w) {
    // Shows the label's text after '!'; a label without '!' gives npos + 1, which is 0, so the
    // whole label is shown. A spot with placed >= 0 shows its index in the gauge list; any other
    // spot shows the reason it is empty, in parentheses.
    std::ostringstream out;
    out << w.name << " " << w.width << "x" << w.height << (w.visible ? "" : " closed") << ":";
    for (const PanelSpot& s : w.spots) {
        out << " " << s.label.substr(s.label.find('!') + 1) << "@" << s.x << "," << s.y << " " << s.width << "x"
            << s.height;
        if (s.placed >= 0) {
            out << " #" << s.placed;
        } else {
            out << " (" << s.empty << ")";
        }
        out << ";";
    }
    return out.str();
}

// One panel folder and what its plan must hold. Notes are matched as substrings in order, and the
// number of notes must be equal.
struct PlanCase {
    const char* name;
    std::string config;
    std::vector<std::string> files;  // put into the panel folder: "tw_hx8.gau" (an empty file), "tw_hx8.so" (the built one)
    std::vector<std::string> windows;
    std::vector<std::string> gauges;   // placed, in order
    std::vector<std::string> modules;  // the files loaded, by name
    std::vector<std::string> notes;    // a part of each note's text, in order
};

// In the first case Window01 has no size_mm, so it spans what its gauges cover: gps at x 104 with
// the 64x64 given to a gauge of unknown size makes 168x104. A width alone scales the height, so
// 104x104 with width 52 becomes 52x52. Letter case in a gauge line is ignored when matching. A
// closed window's spots are listed, but nothing in them is placed. A gap in the gaugeNN numbers
// ends the reading, so gauge02 is never seen.
const PlanCase kCases[] = {
    {"two windows: sizes, scaling and another module's gauges",
     "[Window Titles]\nWindow00=Main\nWindow01=Engines\n"
     "[Window00]\nsize_mm=640,480\n"
     "gauge00=tw_hx8!EngOilPress1, 10, 20\n"            // its own size
     "gauge01=tw_hx8!EngOilTemp1, 120, 20, 52\n"        // a width: the height in proportion
     "gauge02=tw_hx8!EngVib1, 200, 20, 200, 100\n"      // both: stretched
     "gauge03=SimIcons!Kneeboard Icon, 300, 400, 30\n"  // another module's: an empty box
     "gauge04=tw_sound!tw_sound, 0, 0, 1, 1\n"
     "[Window01]\n"                                      // no size_mm: what its gauges cover
     "gauge00=tw_hx8!EngOilQty1, 0, 0, 104, 104\n"
     "gauge01=fs9gps!gps, 104, 0\n",
     {"tw_hx8.gau", "tw_sound.gau"},
     {"Window00 640x480: EngOilPress1@10,20 104x104 #0; EngOilTemp1@120,20 52x52 #1; EngVib1@200,20 200x100 #2; "
      "Kneeboard Icon@300,400 30x30 (another module's gauge); tw_sound@0,0 1x1 #3;",
      "Window01 168x104: EngOilQty1@0,0 104x104 #4; gps@104,0 64x64 (another module's gauge);"},
     {"EngOilPress1", "EngOilTemp1", "EngVib1", "tw_sound", "EngOilQty1"},
     {"tw_hx8.so", "tw_sound.so"},
     {"no module file for SimIcons, fs9gps: their gauges are shown as empty boxes"}},
    {"a gauge name no module has leaves an empty spot",
     "[Window00]\ngauge00=tw_hx8!EngOilPres1, 0, 0\ngauge01=TW_HX8!engoilpress2, 104, 0\n",
     {"tw_hx8.gau"},
     {"Window00 208x104: EngOilPres1@0,0 64x64 (no such gauge in tw_hx8); engoilpress2@104,0 104x104 #0;"},
     {"EngOilPress2"},
     {"tw_hx8.so"},
     {"line 2: tw_hx8 has no gauge EngOilPres1 ([Window00] gauge00): the simulator leaves its spot empty (the gauges "
      "of tw_hx8: EngOilPress1, EngOilPress2",
      "panel.cfg places no tw_sound gauge: the aircraft plays none of its sounds"}},
    {"a module file missing from the panel folder",
     "[Window00]\ngauge00=tw_hx8!EngVib2, 0, 0\n",
     {},
     {"Window00 104x104: EngVib2@0,0 104x104 #0;"},
     {"EngVib2"},
     {"tw_hx8.so"},
     {"names the module tw_hx8, but the panel folder has no tw_hx8.gau: the simulator looks for it there",
      "panel.cfg places no tw_sound gauge: the aircraft plays none of its sounds"}},
    {"the panel folder's own native module is the one loaded",
     "[Window00]\ngauge00=tw_hx8!EngVib2, 0, 0\n",
     {"TW_HX8.SO"},
     {"Window00 104x104: EngVib2@0,0 104x104 #0;"},
     {"EngVib2"},
     {"TW_HX8.SO"},
     {"panel.cfg places no tw_sound gauge: the aircraft plays none of its sounds"}},
    {"the sound gauge placed twice",
     "[Window00]\ngauge00=tw_sound!tw_sound, 0, 0, 1, 1\n[Window01]\ngauge00=tw_sound!tw_sound, 0, 0, 1, 1\n",
     {"tw_sound.gau"},
     {"Window00 1x1: tw_sound@0,0 1x1 #0;", "Window01 1x1: tw_sound@0,0 1x1 #1;"},
     {"tw_sound", "tw_sound"},
     {"tw_sound.so"},
     {"tw_sound is placed 2 times ([Window00] gauge00 and [Window01] gauge00): they all run the one set of sounds, and "
      "closing any of their windows silences every sound"}},
    {"the sound gauge in a window closed at the start",
     "[Window Titles]\nWindow00=Main\nWindow01=Radio\n"
     "[Window00]\ngauge00=tw_hx8!EngOilPress1, 0, 0\n"
     "[Window01]\nvisible=0\ngauge00=tw_sound!tw_sound, 0, 0, 1, 1\ngauge01=tw_hx8!EngVib1, 1, 0\n",
     {"tw_hx8.gau", "tw_sound.gau"},
     {"Window00 104x104: EngOilPress1@0,0 104x104 #0;",
      "Window01 105x104 closed: tw_sound@0,0 1x1 (its window is closed when the panel loads); "
      "EngVib1@1,0 104x104 (its window is closed when the panel loads);"},
     {"EngOilPress1"},
     {"tw_hx8.so"},
     {"tw_sound is in [Window01] (Radio), which is closed when the panel loads (visible=0): no sound until the window "
      "opens"}},
    {"a module file in the panel folder that cannot be loaded",
     "[Window00]\ngauge00=tw_hx8!EngVib2, 0, 0\ngauge01=tw_sound!tw_sound, 0, 0, 1, 1\n",
     {"tw_hx8.so:broken", "tw_sound.gau"},
     {"Window00 64x64: EngVib2@0,0 64x64 (its module cannot be loaded); tw_sound@0,0 1x1 #0;"},
     {"tw_sound"},
     {"tw_sound.so"},
     {"tw_hx8.so cannot be loaded ("}},
    {"the simulator's mistakes in the file come first, with their lines",
     "[Window00]\ngauge00=tw_hx8!EngVib2, 0, 0\ngauge02=tw_hx8!EngVib1, 0, 0\n",
     {"tw_hx8.gau"},
     {"Window00 104x104: EngVib2@0,0 104x104 #0;"},
     {"EngVib2"},
     {"tw_hx8.so"},
     {"panel.cfg line 3: [Window00] has no gauge01: the simulator stops reading gauges there", "panel.cfg places no tw_sound gauge: the aircraft plays none of its sounds"}},
};

// Runs LayoutPlacingAndNotes once for each entry of kCases.
class PanelPlans : public testing::TestWithParam<PlanCase> {};

TEST_P(PanelPlans, LayoutPlacingAndNotes) {
    const PlanCase& c = GetParam();
    // Each case gets a folder of its own, emptied first.
    const fs::path folder = fs::path(TW_TEST_OUTPUT_DIR) / ("panel-" + std::to_string(&c - kCases));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Binary mode keeps the text's line ends exactly as written.
    std::ofstream(folder / "panel.cfg", std::ios::binary) << c.config;
    for (const std::string& file : c.files) {
        // A name ending in ":broken" becomes a file of that name, without the suffix, whose text
        // no loader can take.
        if (file.ends_with(":broken")) {
            std::ofstream(folder / file.substr(0, file.find(':'))) << "not a module";
        } else if (file.ends_with(".gau")) {
            std::ofstream(folder / file) << "MZ";  // a Windows module: not loaded natively
        } else {
            // Any other name gets a copy of the built tw_hx8 under that name, letter case
            // included, as with TW_HX8.SO.
            fs::copy_file(TW_HX8_PATH, folder / file);
        }
    }
    std::string why;
    // Built supplies the modules the folder lacks.
    const std::optional<PanelPlan> plan = PlanPanelFolder(folder, Built, &why);
    ASSERT_TRUE(plan) << why;
    std::vector<std::string> windows;
    for (const PanelWindowLayout& window : plan->windows) windows.push_back(Describe(window));
    EXPECT_EQ(windows, c.windows);
    EXPECT_EQ(plan->gauges, c.gauges);
    std::vector<std::string> modules;
    // Modules are compared by file name alone, since the built ones lie outside the folder.
    for (const std::string& path : plan->modules) modules.push_back(fs::path(path).filename().string());
    EXPECT_EQ(modules, c.modules);
    // When the counts differ, every note found is printed.
    ASSERT_EQ(plan->notes.size(), c.notes.size()) << [&] {
        std::string all;
        for (const std::string& note : plan->notes) all += note + "\n";
        return all;
    }();
    // Each case gives only the part of a note that matters, so a note passes when it contains that
    // part.
    for (size_t i = 0; i < c.notes.size(); ++i) EXPECT_NE(plan->notes[i].find(c.notes[i]), std::string::npos) << plan->notes[i];
}

// gtest allows only letters, digits and underscores in test names, so every other character of a
// case's name becomes '_'; "two windows: sizes" becomes "two_windows__sizes".
INSTANTIATE_TEST_SUITE_P(Table, PanelPlans, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(PanelPlanFolder, AFolderWithoutPanelCfgIsRefused) {
    const fs::path folder = fs::path(TW_TEST_OUTPUT_DIR) / "panel-empty";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string why;
    // A folder that exists but lacks panel.cfg and a path that does not exist fail with different
    // reasons.
    EXPECT_FALSE(PlanPanelFolder(folder, Built, &why));
    EXPECT_NE(why.find("holds no panel.cfg"), std::string::npos) << why;
    EXPECT_FALSE(PlanPanelFolder(folder / "missing", Built, &why));
    EXPECT_NE(why.find("is not a folder"), std::string::npos) << why;
    // The file is named Panel.CFG, in other letter case, and must still be found.
    std::ofstream(folder / "Panel.CFG") << "[Window00]\ngauge00=tw_hx8!EngVib1, 0, 0\n";  // as Windows finds it
    EXPECT_TRUE(PlanPanelFolder(folder, Built, &why)) << why;
}

}  // namespace
