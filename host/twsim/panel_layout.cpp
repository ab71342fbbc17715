/*
 * Turns a parsed panel.cfg into a PanelPlan in two passes. FindModules first finds and loads every
 * module the gauge lines name, once each, keyed by PanelNameKey: from the panel folder's native
 * file, else from `built`, else none. PlanPanel then walks the windows and their gauge lines in
 * file order. It sizes each spot, places it or says why it stays empty, and gathers notes on the
 * builder's mistakes. The module map the first pass fills is what the second pass reads, and
 * plan.modules lists the loaded files in the order their gauges were first placed.
 */
#include "panel_layout.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <strings.h>
#endif

#include <algorithm>
#include <map>
#include <memory>

#include "gauge_geometry.h"
#include "module.h"
#include "protocol.h"
#include "system_path.h"

namespace fs = std::filesystem;

namespace {

// The size of a box whose gauge gives none: another module's, given no width.
constexpr double kUnknownSize = 64;

// The module's file as this build's host loads it.
#ifdef _WIN32
constexpr const char* kNativeModuleExtension = ".gau";
#else
constexpr const char* kNativeModuleExtension = ".so";
#endif

// Case-insensitive comparison of whole names, with each system's own function.
bool SameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
#else
    return strcasecmp(a.c_str(), b.c_str()) == 0;
#endif
}

// A file of the folder of that name, found without regard to case as
// Windows finds it; empty when there is none.
fs::path FileInFolder(const fs::path& folder, const std::string& name) {
    // The error_code overloads keep an unreadable or missing folder from throwing: the loop just
    // ends and the result is empty. The first regular file that matches wins, and a subfolder of a
    // matching name is passed over.
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (SameName(systempath::Text(it->path().filename()), name) && it->is_regular_file(ec)) return it->path();
    }
    return {};
}

// Gives, for example, "[Window00] gauge08", the form used both in notes and in the sound-gauge
// spots.
std::string Where(const PanelWindow& window, const PanelGaugeLine& line) {
    return "[" + window.name + "] " + line.key;
}

// One entry per distinct module key. `path` is cleared when loading fails, so `broken` is what
// tells a file that would not load apart from no file at all.
struct Module {
    std::string name;  // as panel.cfg first spells it
    std::string path;  // the file loaded; empty: none
    std::unique_ptr<LoadedModule> loaded;
    bool broken = false;  // its file is there but cannot be loaded
    // Keyed by header pointer, so each gauge is described once however often panel.cfg places it.
    std::map<const GaugeHeader*, std::pair<int, int>> sizes;  // natural sizes, described once

    // The gauge's own size in pixels: its background's.
    std::pair<int, int> Size(const GaugeHeader* header) {
        // Needs `loaded` to be set, because the bitmap lookup goes through it. PlanPanel only
        // calls this with a header found in the loaded module.
        auto found = sizes.find(header);
        if (found == sizes.end()) {
            const GaugeGeometry geometry = DescribeGauge(*header, [this](uint32_t id) { return loaded->Bitmap(id); });
            found = sizes.emplace(header, std::make_pair(geometry.width, geometry.height)).first;
        }
        return found->second;
    }
};

// Finds every module the panel names: in the panel folder, else built.
std::map<std::string, Module> FindModules(const PanelConfig& config, const fs::path& folder,
                                          const std::function<std::string(const std::string&)>& built,
                                          PanelPlan& plan) {
    // Keyed by PanelNameKey, so two spellings that map to the same key share one entry, and `name`
    // keeps the first spelling met.
    std::map<std::string, Module> modules;
    std::vector<std::string> elsewhere;
    for (const PanelWindow& window : config.windows) {
        for (const PanelGaugeLine& line : window.gauges) {
            const std::string key = PanelNameKey(line.module);
            // A module already met, loaded or not, is not looked up again, and no second note is
            // made for it.
            if (modules.count(key) != 0) continue;
            // The entry is made before any file is found. Even a module skipped below leaves one,
            // with nothing loaded, for PlanPanel's lookup to find.
            Module& module = modules[key];
            module.name = line.module;
            const fs::path own = FileInFolder(folder, line.module + kNativeModuleExtension);
            // Only decides which note fits. On Windows it is the same search as `own`, so it is
            // false whenever `own` is empty.
            const bool gau = !FileInFolder(folder, line.module + ".gau").empty();
            std::string origin;
            if (!own.empty()) {
                module.path = systempath::Text(own);
                origin = "the panel folder's";
            } else if (const std::string file = built ? built(line.module) : std::string(); !file.empty()) {
                module.path = file;
                origin = gau ? "built (the panel folder's " + line.module + ".gau is a Windows module)" : "built";
                if (!gau) {
                    plan.notes.push_back("panel.cfg names the module " + line.module + ", but the panel folder has no " +
                                         line.module + ".gau: the simulator looks for it there (and in its own Gauges "
                                         "folder) and leaves its gauges' spots empty without it; shown here from the "
                                         "built module");
                }
            } else {
                // Only a module with neither a native file nor a .gau goes into the "elsewhere"
                // note. One with a .gau but no native or built file gets no note here.
                if (!gau) elsewhere.push_back(line.module);
                continue;
            }
            std::string why;
            module.loaded = LoadedModule::Open(module.path, &why);
            if (!module.loaded) {
                plan.notes.push_back(module.path + " cannot be loaded (" + why + "): the gauges of " + line.module +
                                     " are empty spots");
                // Clearing the path and setting `broken` makes its spots say "its module cannot be
                // loaded" instead of "another module's gauge".
                module.path.clear();
                module.broken = true;
                continue;
            }
            // Listed only for modules that actually loaded.
            plan.sources.push_back(line.module + ": " + module.path + " (" + origin + ")");
        }
    }
    if (!elsewhere.empty()) {
        std::string names;
        // Joins the names with ", ", for example "a, b, c".
        for (const std::string& name : elsewhere) names += (names.empty() ? "" : ", ") + name;
        plan.notes.push_back("the panel folder holds no module file for " + names +
                             ": their gauges are shown as empty boxes (gauges of the simulator's own Gauges folder, "
                             "or a misspelt module name?)");
    }
    return modules;
}

// Gauges without a name are left out of the list.
std::string GaugeNames(const LoadedModule& module) {
    std::string names;
    for (const GaugeHeader* header : module.Gauges()) {
        if (header->name != nullptr) names += (names.empty() ? "" : ", ") + std::string(header->name);
    }
    return names;
}

}  // namespace

PanelPlan PlanPanel(const PanelConfig& config, const fs::path& folder,
                    const std::function<std::string(const std::string& module)>& built) {
    PanelPlan plan;
    // A note's line of 0 means none, so the note then reads just "panel.cfg: ...".
    for (const PanelNote& note : config.notes) {
        plan.notes.push_back("panel.cfg" + (note.line != 0 ? " line " + std::to_string(note.line) : std::string()) +
                             ": " + note.text);
    }
    std::map<std::string, Module> modules = FindModules(config, folder, built, plan);

    std::vector<std::string> soundSpots;   // where the sound gauge is, "[Window00] gauge08"
    std::vector<std::string> modulesUsed;  // keys, in the order of first placing
    for (const PanelWindow& window : config.windows) {
        PanelWindowLayout layout;
        layout.name = window.name;
        layout.title = window.title;
        layout.ident = window.ident;
        // A window without a position gets -1, the layout's "not given".
        layout.position = window.position.value_or(-1);
        layout.visible = window.visible;
        for (const PanelGaugeLine& line : window.gauges) {
            PanelSpot spot;
            spot.label = line.module + "!" + line.gauge;
            spot.key = line.key;
            spot.x = line.x;
            spot.y = line.y;
            Module& module = modules[PanelNameKey(line.module)];
            // Null both when the module is not loaded and when it has no gauge of that name; the
            // branches below tell these two apart by `module.loaded`.
            const GaugeHeader* header = module.loaded ? module.loaded->FindGauge(line.gauge) : nullptr;
            std::pair<double, double> own{kUnknownSize, kUnknownSize};
            if (header != nullptr) {
                const auto [w, h] = module.Size(header);
                own = {w, h};
            }
            spot.width = line.width.value_or(own.first);
            // With a width but no height, the height follows the gauge's own proportions. A
            // 200×100 gauge given width 300 gets height 300×100/200 = 150. With neither given, it
            // keeps its own size.
            spot.height = line.height.value_or(line.width ? *line.width * own.second / own.first : own.second);
            // Checked in this order: a wrong gauge name in a loaded module, then a module that is
            // missing or broken, then a closed window. Only a spot that passes all three is
            // placed.
            if (module.loaded && header == nullptr) {
                spot.empty = "no such gauge in " + line.module;
                plan.notes.push_back("panel.cfg line " + std::to_string(line.line) + ": " + line.module +
                                     " has no gauge " + line.gauge + " (" + Where(window, line) +
                                     "): the simulator leaves its spot empty (the gauges of " + line.module + ": " +
                                     GaugeNames(*module.loaded) + ")");
            } else if (header == nullptr) {
                spot.empty = module.broken ? "its module cannot be loaded" : "another module's gauge";
            } else if (!window.visible) {
                spot.empty = "its window is closed when the panel loads";
            } else {
                // The spot records its gauge's index in plan.gauges, which is the order of
                // placing.
                spot.placed = static_cast<int>(plan.gauges.size());
                plan.gauges.push_back(header->name);
                // Each module key is recorded once, at its first placed gauge, which gives
                // plan.modules its order.
                if (std::find(modulesUsed.begin(), modulesUsed.end(), PanelNameKey(line.module)) == modulesUsed.end()) {
                    modulesUsed.push_back(PanelNameKey(line.module));
                }
            }
            // Counted even in a closed window and compared ignoring case, so the notes below see
            // every placement.
            if (header != nullptr && strcasecmp(header->name, kSoundGaugeName) == 0) {
                soundSpots.push_back(Where(window, line));
                if (!window.visible) {
                    plan.notes.push_back(std::string(kSoundGaugeName) + " is in [" + window.name + "]" +
                                         (window.title.empty() ? "" : " (" + window.title + ")") +
                                         ", which is closed when the panel loads (visible=0): no sound until the "
                                         "window opens");
                }
            }
            layout.spots.push_back(std::move(spot));
        }
        // size_mm counts only when both of its values are given.
        if (window.widthMm && window.heightMm) {
            layout.width = *window.widthMm;
            layout.height = *window.heightMm;
        } else {
            // Otherwise the window spans its spots, starting from 1. Spots at (10,20) 100×50 and
            // (200,0) 64×64 give 264 by 70.
            layout.width = layout.height = 1;
            for (const PanelSpot& spot : layout.spots) {
                layout.width = std::max(layout.width, spot.x + spot.width);
                layout.height = std::max(layout.height, spot.y + spot.height);
            }
        }
        plan.windows.push_back(std::move(layout));
    }
    // No sound gauge anywhere, in open or closed windows, gets its own note.
    if (soundSpots.empty()) {
        plan.notes.push_back(std::string("panel.cfg places no ") + kSoundGaugeName + " gauge: the aircraft plays none of " +
                             "its sounds (the sound module runs only while its gauge is on the panel)");
    }
    // Two or more placements are listed with " and " between them.
    if (soundSpots.size() > 1) {
        std::string where;
        for (const std::string& spot : soundSpots) where += (where.empty() ? "" : " and ") + spot;
        plan.notes.push_back(std::string(kSoundGaugeName) + " is placed " + std::to_string(soundSpots.size()) +
                             " times (" + where + "): they all run the one set of sounds, and closing any of their "
                             "windows silences every sound until a " + kSoundGaugeName + " window opens again");
    }
    // A module whose gauges were never placed loads no file here, even when it loaded above.
    for (const std::string& key : modulesUsed) plan.modules.push_back(modules[key].path);
    return plan;
}

// Fills `*error` on each failure; the message for an unreadable panel.cfg comes from
// ReadPanelConfigFile.
std::optional<PanelPlan> PlanPanelFolder(const fs::path& folder,
                                         const std::function<std::string(const std::string& module)>& built,
                                         std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *error = "the panel folder " + systempath::Text(folder) + " is not a folder";
        return std::nullopt;
    }
    const fs::path file = FileInFolder(folder, "panel.cfg");
    if (file.empty()) {
        *error = "the panel folder " + systempath::Text(folder) + " holds no panel.cfg";
        return std::nullopt;
    }
    const std::optional<PanelConfig> config = ReadPanelConfigFile(systempath::Text(file), error);
    if (!config) return std::nullopt;
    return PlanPanel(*config, folder, built);
}
