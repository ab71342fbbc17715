/*
 * Turns a scenario file's TOML text into a Scenario and checks it against a sound folder.
 * LoadScenario reads the file and hands its text to ParseScenario, which parses it with toml++ and
 * lets Reader walk the top table and each [[event]] table. Reader stops at the first problem by
 * throwing a Mistake that carries the file's line, and ParseScenario turns that into a
 * ScenarioError. ResolveScenario is a second step, run once the sound folder's CheckReport is
 * known: it binds each command event to a sound target and checks the settings that master, volume
 * and pan events write through. Scenario::End gives how long a run lasts.
 */
#include "scenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "system_path.h"
#include "variables.h"

namespace fs = std::filesystem;

namespace {

// kActionList spells out kActions for the messages, so the two must list the same actions;
// kActions is what Event searches for an event's action key.
constexpr const char* kTopKeys = "sound_folder, duration, modules, gauges, event";
constexpr const char* kActions[] = {"set", "command", "master", "notice", "slew", "test", "reload", "snapshot"};
constexpr const char* kActionList = "set, command, master, notice, slew, test, reload, snapshot";
// Seconds after the last event that a scenario without a duration runs on,
// so that what the last event started is heard.
constexpr double kTail = 2.0;

// Thrown inside the parser only; ParseScenario turns it into a ScenarioError.
struct Mistake {
    // The TOML source line of the problem; ScenarioError::Text leaves the number out when it is 0
    // or less.
    int line;
    std::string message;
};

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Names a node's type in the words the messages use; the default covers the date and time types
// that remain.
const char* TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "a whole number";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::array: return "a list";
        case toml::node_type::table: return "a table";
        default: return "a date or time";
    }
}

// The text is put between quotes as it is, with nothing escaped.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

class Reader {
public:
    // folder_ is the folder of the scenario file, against which the file's relative paths are
    // taken; for a bare name such as "a.toml" it is empty, and FromFile keeps paths as given.
    explicit Reader(const std::string& path) : folder_(systempath::FromText(path).parent_path()) {}

    Scenario Read(const toml::table& top, const std::string& path) {
        Scenario scenario;
        scenario.path = path;
        // Keys are handled in the table's order; a key outside the five top keys stops the read.
        for (const auto& [key, node] : top) {
            const std::string_view name = key.str();
            if (name == "sound_folder") {
                // A relative sound_folder is taken from the scenario's folder, not the current
                // one.
                scenario.soundFolder = FromFile(String(node, "sound_folder", "the path of the sound folder"));
                scenario.soundFolderLine = LineOf(node);
            } else if (name == "duration") {
                const double d = Number(node, "duration", "a number of seconds");
                // Written as !(d > 0) so that 0 and negatives fail; infinities and NaN have
                // already failed in Number.
                if (!(d > 0)) throw Mistake{LineOf(node), "duration must be more than 0 seconds"};
                scenario.duration = d;
            } else if (name == "modules") {
                for (const toml::node* entry : Strings(node, "modules", "module names or paths")) {
                    // Strings has already checked that each entry is a string, so the optional
                    // holds a value.
                    std::string module = *entry->value<std::string>();
                    // Only a path is resolved against the scenario's folder; a bare name such as
                    // "tw_hx8" is kept as it is, for the module search to find.
                    if (IsPath(module)) module = FromFile(module);
                    scenario.modules.push_back(module);
                    // moduleLines runs beside modules, index for index, so later messages can
                    // point at an entry's line.
                    scenario.moduleLines.push_back(LineOf(*entry));
                }
                // An empty list is a mistake rather than meaning no modules.
                if (scenario.modules.empty()) throw Mistake{LineOf(node), "modules must name at least one module"};
            } else if (name == "gauges") {
                for (const toml::node* entry : Strings(node, "gauges", "gauge names")) {
                    scenario.gauges.push_back(*entry->value<std::string>());
                    scenario.gaugeLines.push_back(LineOf(*entry));
                }
                if (scenario.gauges.empty()) throw Mistake{LineOf(node), "gauges must name at least one gauge (or leave it out for all)"};
            } else if (name == "event") {
                const toml::array* events = node.as_array();
                // [[event]] in TOML makes an array of tables; `event = 1` or `event = [1, 2]`
                // stops here.
                if (events == nullptr || !events->is_array_of_tables()) {
                    throw Mistake{LineOf(node), "events are written as [[event]] tables, one per event"};
                }
                // is_array_of_tables was checked above, so as_table is not null for any entry.
                for (const toml::node& event : *events) scenario.events.push_back(Event(*event.as_table()));
            } else {
                throw Mistake{LineOf(node), "unknown key " + Quoted(name) + ": a scenario has " + kTopKeys};
            }
        }
        // Equal times are allowed; only a later event with an earlier time fails. With events at
        // 1, 1 and 0.5 s, the third fails and names the line of the second.
        for (size_t i = 1; i < scenario.events.size(); ++i) {
            const ScenarioEvent& before = scenario.events[i - 1];
            const ScenarioEvent& event = scenario.events[i];
            if (event.at < before.at) {
                throw Mistake{event.line, "this event at " + Number(event.at) + " s comes before the one on line " +
                                              std::to_string(before.line) + " at " + Number(before.at) +
                                              " s: events go in time order"};
            }
        }
        if (scenario.duration) {
            for (const ScenarioEvent& event : scenario.events) {
                // An event exactly at the duration passes; only `at` is compared, so a ramp that
                // starts in time may run past the end.
                if (event.at > *scenario.duration) {
                    throw Mistake{event.line, "this event at " + Number(event.at) + " s lies after the end of the scenario (duration = " +
                                                  Number(*scenario.duration) + " s)"};
                }
            }
        }
        return scenario;
    }

private:
    // Plain stream formatting: 16.5 prints as "16.5", 0.1234567 as "0.123457" (six significant
    // digits).
    static std::string Number(double value) {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // A module named by its path rather than its name.
    static bool IsPath(const std::string& module) {
#ifdef _WIN32
        // On Windows either slash marks a path; elsewhere only "/", so "a\b" there is a module
        // name.
        return module.find_first_of("/\\") != std::string::npos;
#else
        return module.find('/') != std::string::npos;
#endif
    }

    // A path the file gives (UTF-8, as TOML is), as this system's path.
    std::string FromFile(const std::string& path) const {
        const fs::path given = systempath::FromUtf8(path);
        // A relative path is joined to the scenario's folder and tidied: with the scenario in /s
        // and "../snd" given, the result is /snd.
        return systempath::Text(given.is_absolute() || folder_.empty() ? given : (folder_ / given).lexically_normal());
    }

    static std::string String(const toml::node& node, const char* key, const char* what) {
        // Only a TOML string is taken; `sound_folder = 5` is reported, not turned into text.
        if (!node.is_string()) {
            throw Mistake{LineOf(node), std::string(key) + " must be " + what + " in quotes, not " + TypeName(node)};
        }
        return *node.value<std::string>();
    }

    static double Number(const toml::node& node, const char* key, const char* what) {
        // is_number covers TOML integers and floats alike, so `at = 3` and `at = 3.0` both read as
        // 3.0.
        const std::optional<double> value = node.is_number() ? node.value<double>() : std::nullopt;
        if (!value) throw Mistake{LineOf(node), std::string(key) + " must be " + what + ", not " + TypeName(node)};
        // TOML allows inf and nan as floats; they are refused here.
        if (!std::isfinite(*value)) throw Mistake{LineOf(node), std::string(key) + " must be a finite number"};
        return *value;
    }

    // Only TOML integers are taken, so 3.0 fails; TOML integers are 64-bit, and the range check
    // keeps the value within what the variables carry.
    static int32_t Whole(const toml::node& node, const char* key, const char* what) {
        if (!node.is_integer()) throw Mistake{LineOf(node), std::string(key) + " must be " + what + ", not " + TypeName(node)};
        const int64_t value = *node.value<int64_t>();
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
            throw Mistake{LineOf(node), std::string(key) + " is out of range: variables carry 32-bit whole numbers"};
        }
        return static_cast<int32_t>(value);
    }

    // Pointers into the parsed table are returned so callers can give each entry's line; they stay
    // valid while the table lives. A non-string entry stops the read at that entry's own line.
    static std::vector<const toml::node*> Strings(const toml::node& node, const char* key, const char* what) {
        const toml::array* list = node.as_array();
        if (list == nullptr) {
            throw Mistake{LineOf(node), std::string(key) + " must be a list of " + what + " in quotes, not " + TypeName(node)};
        }
        std::vector<const toml::node*> entries;
        for (const toml::node& entry : *list) {
            if (!entry.is_string()) {
                throw Mistake{LineOf(entry), std::string(key) + " must list " + what + " in quotes, not " + TypeName(entry)};
            }
            entries.push_back(&entry);
        }
        return entries;
    }

    static std::string Lower(std::string text) {
        // Each byte goes through unsigned char because std::tolower takes only values in that
        // range; bytes above 127 are left to the C locale.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    // A command's value by its name (`byName`, the names listed in
    // `names`) or as a whole number.
    static int32_t CommandValue(const toml::node& node, const char* key,
                                std::optional<int32_t> (*byName)(std::string_view), const std::string& names) {
        if (node.is_string()) {
            // The name is lowercased before the lookup, so "Play" and "play" match alike, while
            // the message quotes the text as the file wrote it.
            if (const auto value = byName(Lower(*node.value<std::string>()))) return *value;
            throw Mistake{LineOf(node), "unknown " + std::string(key) + " value " + Quoted(*node.value<std::string>()) +
                                            ": expected one of " + names + ", or a whole number"};
        }
        // The temporary string behind c_str() lives until Whole returns, which is as long as it is
        // used.
        return Whole(node, key, ("one of " + names + " or a whole number").c_str());
    }

    ScenarioEvent Event(const toml::table& table) {
        ScenarioEvent event;
        event.line = LineOf(table);
        // The action: exactly one of the action keys (told in the file's order).
        std::vector<std::pair<int, std::string>> actions;
        // Every action key is collected with its line, to tell how many the event has.
        for (const auto& [key, node] : table) {
            if (std::find(std::begin(kActions), std::end(kActions), key.str()) != std::end(kActions)) {
                actions.emplace_back(LineOf(node), std::string(key.str()));
            }
        }
        std::sort(actions.begin(), actions.end());
        if (actions.size() > 1) {
            throw Mistake{actions[1].first, "an event does one thing, and this one has both " + Quoted(actions[0].second) +
                                                " and " + Quoted(actions[1].second) + ": give each its own [[event]]"};
        }
        const std::string action = actions.empty() ? std::string() : actions[0].second;
        if (action.empty()) {
            // With no action, a stray key such as `sound = "x"` is reported as an unknown event
            // first; only a table with nothing but at, or nothing at all, gets "does nothing".
            for (const auto& [key, node] : table) {
                if (key.str() != "at") {
                    throw Mistake{LineOf(node), "unknown event " + Quoted(key.str()) + ": an event is one of " + kActionList};
                }
            }
            throw Mistake{event.line, std::string("this event does nothing: give it one of ") + kActionList};
        }
        const toml::node* at = table.get("at");
        // The time is checked after the action so that the message can name it.
        if (at == nullptr) throw Mistake{event.line, "this " + action + " event has no time: add at = <seconds>"};
        event.at = Number(*at, "at", "a number of seconds");
        // at = 0 is allowed: the event happens at the start.
        if (event.at < 0) throw Mistake{LineOf(*at), "at must not be negative"};

        // Keys each action takes besides at.
        std::vector<std::string> takes;
        // `action` was found among this table's keys, so get returns a node here.
        const toml::node& main = *table.get(action);
        auto get = [&](const char* key) { return table.get(key); };
        if (action == "set") {
            takes = {"value", "from", "to", "over"};
            event.kind = EventKind::Set;
            event.variable = String(main, "set", "a variable name such as \"A:Eng Oil Pressure:1,psi\"");
            if (!ParseVariableName(event.variable)) {
                throw Mistake{LineOf(main), Quoted(event.variable) +
                                                " is not a variable name: expected A:name[:index][,unit] or L:name[,unit]"};
            }
            const toml::node *value = get("value"), *from = get("from"), *to = get("to"), *over = get("over");
            // value together with any of from, to or over is refused, whichever of the ramp keys
            // it is.
            if (value != nullptr && (from != nullptr || to != nullptr || over != nullptr)) {
                throw Mistake{LineOf(*value), "value sets the variable at once, while from, to and over make a ramp: give one or the other"};
            }
            if (value != nullptr) {
                event.value = Number(*value, "value", "a number");
            } else if (to == nullptr && over == nullptr) {
                throw Mistake{event.line, "a set event needs value = <number> (at once), or to = <number> and over = <seconds> (a ramp)"};
            } else {
                if (to == nullptr) throw Mistake{LineOf(*over), "this ramp has no end: add to = <the value it ends at>"};
                if (over == nullptr) throw Mistake{LineOf(*to), "this ramp has no length: add over = <seconds>"};
                event.ramp = true;
                event.to = Number(*to, "to", "a number");
                event.over = Number(*over, "over", "a number of seconds");
                if (!(event.over > 0)) throw Mistake{LineOf(*over), "over must be more than 0 seconds"};
                // from is optional; without it event.from stays unset.
                if (from != nullptr) event.from = Number(*from, "from", "a number");
            }
        } else if (action == "command") {
            takes = {"value", "volume", "pan"};
            event.kind = EventKind::Command;
            // An item is named by a non-empty string or given by an index of 0 or more; which item
            // it is is settled later, by ResolveScenario.
            if (main.is_string()) {
                event.item = *main.value<std::string>();
                if (event.item.empty()) throw Mistake{LineOf(main), "command needs the name of a sound item"};
            } else if (main.is_integer()) {
                const int64_t index = *main.value<int64_t>();
                if (index < 0) throw Mistake{LineOf(main), "an item index is 0 or more"};
                event.itemIndex = index;
            } else {
                throw Mistake{LineOf(main), std::string("command must be a sound item's name in quotes or its index, not ") + TypeName(main)};
            }
            const toml::node* value = get("value");
            if (value == nullptr) {
                throw Mistake{event.line, "this command has no value: add value = <" + ItemCommandNames() + ", or a number>"};
            }
            event.command = CommandValue(*value, "command", ItemCommandByName, ItemCommandNames());
            // volume and pan are optional and must each fit in 32 bits.
            if (const toml::node* volume = get("volume")) event.volume = Whole(*volume, "volume", "a whole number (hundredths of a decibel)");
            if (const toml::node* pan = get("pan")) event.pan = Whole(*pan, "pan", "a whole number (hundredths of a decibel)");
        } else if (action == "master") {
            // takes stays empty, so a master event accepts only at and master; the command is a
            // name or a whole number.
            event.kind = EventKind::Master;
            event.command = CommandValue(main, "master", MasterCommandByName, MasterCommandNames());
        } else if (action == "notice") {
            takes = {"view"};
            event.kind = EventKind::Notice;
            // The notice's name is lowercased before the lookup, and the message quotes it
            // lowercased.
            const std::string name = Lower(String(main, "notice", "the name of a notice"));
            const std::optional<SimNotice> known = NoticeByName(name);
            if (!known) throw Mistake{LineOf(main), "unknown notice " + Quoted(name) + ": expected " + NoticeNames(" or ")};
            event.notice = *known;
            const toml::node* view = get("view");
            // view is needed by the view notice and refused on any other; a negative view is
            // refused before the cast, where -1 would become 4294967295.
            if (event.notice == SimNotice::View) {
                if (view == nullptr) throw Mistake{event.line, "a view notice needs view = <the view's number> (1, 2, 4, ...)"};
                const int32_t v = Whole(*view, "view", "a whole number");
                if (v < 0) throw Mistake{LineOf(*view), "view must not be negative"};
                event.view = static_cast<uint32_t>(v);
            } else if (view != nullptr) {
                throw Mistake{LineOf(*view), "view belongs to notice = \"view\" only"};
            }
        } else if (action == "slew") {
            event.kind = EventKind::Slew;
            if (!main.is_boolean()) throw Mistake{LineOf(main), std::string("slew must be true or false, not ") + TypeName(main)};
            // takes stays empty here too: slew accepts only at and the true or false.
            event.on = *main.value<bool>();
        } else if (action == "test") {
            takes = {"value"};
            event.kind = EventKind::Test;
            const std::string name = Lower(String(main, "test", "oil_quantity or vibration"));
            const std::optional<TestSwitch> known = TestSwitchByName(name);
            if (!known) throw Mistake{LineOf(main), "unknown test " + Quoted(name) + ": expected oil_quantity or vibration"};
            event.test = *known;
            // The test's value is optional.
            if (const toml::node* value = get("value")) event.testValue = Number(*value, "value", "a number");
        } else if (action == "reload" || action == "snapshot") {
            event.kind = action == "reload" ? EventKind::Reload : EventKind::Snapshot;
            // `reload = false` or `snapshot = false` is refused rather than taken as doing
            // nothing.
            if (!main.is_boolean() || !*main.value<bool>()) {
                throw Mistake{LineOf(main), action + " is written " + action + " = true"};
            }
        }
        // The last pass refuses any key that is not at, the action or in takes: volume in a set
        // event stops here, and the message lists the keys that action does take.
        for (const auto& [key, node] : table) {
            const std::string_view name = key.str();
            if (name == "at" || name == action || std::find(takes.begin(), takes.end(), name) != takes.end()) continue;
            std::string allowed = "at";
            for (const std::string& t : takes) allowed += ", " + t;
            throw Mistake{LineOf(node), "unknown key " + Quoted(name) + " in a " + action + " event: it takes " + allowed};
        }
        return event;
    }

    fs::path folder_;
};

}  // namespace

// Without a duration, the run lasts until the last event ends, a ramp counting its length, plus
// kTail: events at 1 s and a ramp at 3 s over 4 s give max(1, 7) + 2 = 9 s. With no events it is 2
// s.
double Scenario::End() const {
    if (duration) return *duration;
    double last = 0.0;
    for (const ScenarioEvent& event : events) last = std::max(last, event.at + (event.ramp ? event.over : 0.0));
    return last + kTail;
}

std::string ScenarioError::Text() const {
    // A line of 0, as for a file that cannot be read, gives "path: message".
    return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

std::optional<Scenario> ParseScenario(std::string_view text, const std::string& path, ScenarioError* error) {
    // error may be null; then the failure shows only as nullopt.
    auto fail = [&](int line, std::string message) -> std::optional<Scenario> {
        if (error != nullptr) *error = {path, line, std::move(message)};
        return std::nullopt;
    };
    toml::table top;
    try {
        // The path is given to toml++ as the source's name; a syntax error comes as
        // toml::parse_error, whose line is passed on.
        top = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        return fail(static_cast<int>(e.source().begin.line), "not valid TOML: " + std::string(e.description()));
    }
    try {
        // Reader stops at its first Mistake, so only one problem is reported a time.
        return Reader(path).Read(top, path);
    } catch (const Mistake& mistake) {
        return fail(mistake.line, mistake.message);
    }
}

std::optional<Scenario> LoadScenario(const std::string& path, ScenarioError* error) {
    // Binary mode keeps the bytes as they are, with no line-end changes, before the TOML parse.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr) *error = {path, 0, "cannot be read: no such file, or no permission"};
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseScenario(text, path, error);
}

bool ResolveScenario(Scenario& scenario, const CheckReport& folder, ScenarioError* error) {
    auto fail = [&](int line, std::string message) {
        if (error != nullptr) *error = {scenario.path, line, std::move(message)};
        return false;
    };
    const std::vector<SoundTarget> targets = SoundTargets(folder);
    // `where` says where the names come from and is shared by every message below; for example "no
    // sound item 3: twsound.cfg in snd has 2 (0 to 1)".
    const std::string where = scenario.soundFolder.empty() ? std::string("the scenario names no sound_folder, so there are none")
                              : !folder.configRead    ? "there is no twsound.cfg in " + scenario.soundFolder + ", so there are none"
                                                      : "twsound.cfg in " + scenario.soundFolder;
    // When there are no items, `where` already says so, and the messages add nothing after it.
    const bool noItems = scenario.soundFolder.empty() || !folder.configRead;
    std::string itemNames;
    for (const CheckedItem& item : folder.items) {
        // item.index picks the target's name, in the order of folder.items, joined with ", ".
        itemNames += (itemNames.empty() ? "" : ", ") + targets[item.index].name;
    }
    auto setting = [&](const char* key) { return SettingVariable(folder, key); };
    for (ScenarioEvent& event : scenario.events) {
        // A master event needs only the setting, so it is checked before the filter that leaves
        // only command events.
        if (event.kind == EventKind::Master && setting("mastercontroller").empty()) {
            return fail(event.line, "a master event needs a mastercontroller= setting, and " + where +
                                        (noItems ? "" : " has none"));
        }
        if (event.kind != EventKind::Command) continue;
        if (event.itemIndex) {
            const std::optional<size_t> found = TargetOfSlot(targets, *event.itemIndex);
            if (!found) {
                return fail(event.line, "no sound item " + std::to_string(*event.itemIndex) + ": " + where +
                                            (noItems               ? ""
                                             : folder.items.empty() ? " has no items"
                                                                  : " has " + std::to_string(folder.items.size()) +
                                                                        " (0 to " + std::to_string(folder.items.size() - 1) + ")"));
            }
            // target is the index into targets that the item's number resolved to.
            event.target = *found;
        } else {
            const std::optional<size_t> found = TargetNamed(targets, event.item);
            if (!found) {
                return fail(event.line, "unknown sound item \"" + event.item + "\": " + where +
                                            (noItems                      ? ""
                                             : itemNames.empty()          ? " has no items"
                                                                          : " has " + itemNames));
            }
            event.target = *found;
        }
        // The first failing event stops resolving; the events before it keep the targets already
        // set in the scenario.
        if (event.volume && setting("buffervolwrite").empty()) {
            return fail(event.line, "volume is written into the buffervolwrite= register, and " + where +
                                        (noItems ? "" : " sets none"));
        }
        if (event.pan && setting("bufferpanwrite").empty()) {
            return fail(event.line, "pan is written into the bufferpanwrite= register, and " + where +
                                        (noItems ? "" : " sets none"));
        }
    }
    // Reached only when every event resolved and every setting it needs is present.
    return true;
}
