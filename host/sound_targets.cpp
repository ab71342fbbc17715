/*
 * Turns a checked sound folder into the targets the host offers: one per checker item, named as
 * the config file spells it, then one per dropped item line whose variable no item already uses.
 * The config file is read again only to recover that spelling, indexed by the report's line
 * numbers. The two lookups search the list in order and give the first match.
 */
#include "sound_targets.h"

#include <strings.h>

#include <algorithm>
#include <fstream>

#include "variables.h"

namespace {

// Only spaces and tabs are removed; a trailing carriage return stays.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// Strips '(' and spaces in front, ')' and spaces behind: "(L:ApuStart, number)" gives "L:ApuStart,
// number".
std::string ReferenceName(const std::string& reference) {
    std::string_view name = reference;
    while (!name.empty() && (name.front() == '(' || name.front() == ' ')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ')' || name.back() == ' ')) name.remove_suffix(1);
    return std::string(name);
}

std::string SettingVariable(const CheckReport& folder, std::string_view key) {
    // Keys compare exactly, with case; the first matching setting wins.
    for (const CheckedSetting& setting : folder.settings) {
        if (setting.key == key) return ReferenceName(setting.reference);
    }
    return std::string();
}

std::vector<SoundTarget> SoundTargets(const CheckReport& folder) {
    // The module reads its lines in lower case; names are shown as the
    // builder wrote them.
    std::vector<std::string> lines;
    if (!folder.configPath.empty()) {
        std::ifstream in(SystemPath(folder.configPath), std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // Lines are 1-based; 0 or a number past the file keeps the name. Otherwise the line's trimmed
    // first field replaces it when they match ignoring case: "apustart" on a line "ApuStart,
    // apu.wav" gives "ApuStart".
    auto written = [&](size_t lineNumber, const std::string& name) {
        if (lineNumber == 0 || lineNumber > lines.size()) return name;
        const std::string& line = lines[lineNumber - 1];
        const std::string first = Trimmed(line.substr(0, line.find(',')));
        return strcasecmp(first.c_str(), name.c_str()) == 0 ? first : name;
    };
    std::vector<SoundTarget> targets;
    std::vector<std::string> keys;
    for (const CheckedItem& item : folder.items) {
        SoundTarget target;
        target.variable = ReferenceName(item.variable);
        // "L:" + name + ", number"
        const size_t comma = target.variable.rfind(',');
        // For "L:ApuStart, number" the last comma is at 10, so characters 2 to 9 give "ApuStart".
        target.name = written(item.line, target.variable.substr(2, comma == std::string::npos ? std::string::npos : comma - 2));
        target.slot = item.index;
        target.wavName = item.wavName;
        target.line = item.line;
        for (const CheckedWave& wave : folder.waves) {
            if (wave.path == item.wavFile && !wave.usable) target.wavProblem = wave.problem;
        }
        keys.push_back(VariableKey(target.variable));
        targets.push_back(std::move(target));
    }
    // A dropped item line still names the variable a panel gauge would write.
    for (const CheckedLine& line : folder.ignoredLines) {
        if (!line.itemDropped) continue;
        const size_t comma = line.text.find(',');
        if (comma == std::string::npos) continue;
        const std::string name = Trimmed(line.text.substr(0, comma));
        const std::string variable = "L:" + name + ", number";
        const std::string key = VariableKey(variable);
        // An empty name or key, or a key already taken by an item or an earlier dropped line, adds
        // nothing.
        if (name.empty() || key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        SoundTarget target;
        target.name = written(line.line, name);
        target.variable = variable;
        // The second field; with no further comma it runs to the end of the line.
        target.wavName = Trimmed(line.text.substr(comma + 1, line.text.find(',', comma + 1) - comma - 1));
        target.dropReason = line.reason;
        target.line = line.line;
        keys.push_back(key);
        targets.push_back(std::move(target));
    }
    return targets;
}

std::optional<size_t> TargetOfSlot(const std::vector<SoundTarget>& targets, int64_t slot) {
    // Dropped lines have no slot, so only items can match.
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].slot && static_cast<int64_t>(*targets[i].slot) == slot) return i;
    }
    return std::nullopt;
}

std::optional<size_t> TargetNamed(const std::vector<SoundTarget>& targets, std::string_view name) {
    const std::string wanted(name);
    for (size_t i = 0; i < targets.size(); ++i) {
        if (strcasecmp(targets[i].name.c_str(), wanted.c_str()) == 0) return i;
    }
    return std::nullopt;
}
