/*
 * Parses panel.cfg text into windows, their gauges and a list of notes. ReadSections splits the
 * text into sections of entries once, keeping line numbers. ReadPanelConfig then picks the window
 * sections by number and decides which windows exist, from [Window Titles] or, without it, from
 * the sections. It hands each window's section to ReadWindow, which reads its keys and passes its
 * numbered gauge lines to ReadGauge. Every problem found along the way goes into one notes vector,
 * which is sorted by line at the end, and ReadPanelConfigFile loads a file and runs the same
 * parser.
 */
#include "panel_config.h"

#include "system_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace {

// Window numbers run from 0 to 63; this bounds both the [WindowNN] sections taken and the titles
// read.
constexpr int kMaxWindows = 64;
// Far larger than any panel.cfg; a file beyond it is not one.
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

// One key=value line of a section; line is its line in the file, counted from 1, for the notes
// that point at it.
struct Entry {
    std::string key;    // lower case
    std::string name;   // as written
    std::string value;
    size_t line;
};

// A section as met in the file, its entries in file order; sections of the same name stay separate
// here, and Find picks between them.
struct Section {
    std::string name;  // as written
    size_t line;
    std::vector<Entry> entries;
};

// Only these ASCII blanks are stripped from both ends; CR is among them, which is how CR LF line
// ends disappear.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Zero-padded to at least two digits: ("gauge", 3) gives "gauge03", while 123 gives "gauge123";
// keys are compared with this to reject forms such as "gauge3".
std::string TwoDigits(const char* prefix, int number) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%02d", prefix, number);
    return key;
}

// A number as the file writes it ("104", "-8", "0.5"); nothing for anything else.
std::optional<double> Number(std::string_view text) {
    text = Trim(text);
    // from_chars takes a leading '-' but not '+', so the '+' is dropped first and "+8" reads as 8.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12px" stops early and fails, and inf or nan, which
    // from_chars can read, are refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// "name" followed by digits only: the number; else nothing.
std::optional<int> Numbered(const std::string& lowerKey, std::string_view name) {
    // At least one character must follow the name, so first can be dereferenced below; "gauge"
    // alone has no number.
    if (lowerKey.size() <= name.size() || lowerKey.compare(0, name.size(), name) != 0) return std::nullopt;
    int number = 0;
    const char* first = lowerKey.data() + name.size();
    const char* last = lowerKey.data() + lowerKey.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // A sign after the name is refused, so "gauge-1" is not gauge -1; digits too large for int
    // fail with an error.
    if (error != std::errc() || end != last || *first == '-' || *first == '+') return std::nullopt;
    return number;
}

std::vector<Section> ReadSections(std::string_view text, std::vector<PanelNote>& notes) {
    std::vector<Section> sections;
    size_t lineNumber = 0;
    // Splits on LF; a last line without one still counts, and blank and comment lines are counted
    // so that notes match the file's lines.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Cuts at whichever comment mark comes first; find gives npos when neither is there, and
        // substr then keeps the whole line.
        line = line.substr(0, std::min(line.find("//"), line.find(';')));
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                notes.push_back({lineNumber, "\"" + std::string(line) + "\" opens a section without closing it with ]: ignored"});
                continue;
            }
            // Anything after ] on a header line is dropped; the name keeps its case for notes and
            // is lowered only when compared.
            sections.push_back({std::string(Trim(line.substr(1, close - 1))), lineNumber, {}});
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            notes.push_back({lineNumber, "\"" + std::string(line) + "\" is not a key=value line: ignored"});
            continue;
        }
        // Tested after the = check, so a malformed line before any section is still noted, while a
        // well-formed one is dropped without a note.
        if (sections.empty()) continue;  // before the first section: nothing reads it
        const std::string_view name = Trim(line.substr(0, equals));
        sections.back().entries.push_back({PanelNameKey(name), std::string(name), std::string(Trim(line.substr(equals + 1))), lineNumber});
    }
    return sections;
}

// The first section of that name; later ones are noted.
const Section* Find(const std::vector<Section>& sections, const std::string& lowerName, std::vector<PanelNote>& notes) {
    // Scans every section, so each later duplicate gets its own note; callers ask once per name,
    // so no duplicate is noted twice.
    const Section* found = nullptr;
    for (const Section& section : sections) {
        if (PanelNameKey(section.name) != lowerName) continue;
        if (found == nullptr) {
            found = &section;
        } else {
            notes.push_back({section.line, "[" + section.name + "] appears again (first on line " +
                                               std::to_string(found->line) + "): only the first is read"});
        }
    }
    return found;
}

// The first entry with the key wins; later ones with the same key are never returned and are not
// noted.
const Entry* Value(const Section& section, const std::string& key) {
    for (const Entry& entry : section.entries) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

std::optional<PanelGaugeLine> ReadGauge(const Entry& entry, int number, const std::string& window,
                                        std::vector<PanelNote>& notes) {
    const std::string where = "[" + window + "] " + entry.name + ": ";
    std::vector<std::string_view> fields;
    std::string_view rest = entry.value;
    // Splits the value at every comma; fields always ends up with at least one element, so
    // fields[0] exists even for an empty value.
    for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1)) {
        fields.push_back(Trim(rest.substr(0, comma)));
    }
    fields.push_back(Trim(rest));
    PanelGaugeLine gauge;
    gauge.key = entry.name;
    gauge.number = number;
    gauge.line = entry.line;
    const std::string_view names = fields[0];
    const size_t bang = names.find('!');
    // Both sides of the ! must be non-blank; only the first ! splits, so any further ! stays in
    // the gauge name.
    if (bang == std::string_view::npos || Trim(names.substr(0, bang)).empty() || Trim(names.substr(bang + 1)).empty()) {
        notes.push_back({entry.line, where + "\"" + std::string(names) +
                                         "\" names no gauge (write module!gauge, x, y[, w[, h]]): not placed"});
        return std::nullopt;
    }
    gauge.module = Trim(names.substr(0, bang));
    gauge.gauge = Trim(names.substr(bang + 1));
    // x and y are both required; either missing or unreadable drops the whole gauge.
    const std::optional<double> x = fields.size() > 1 ? Number(fields[1]) : std::nullopt;
    const std::optional<double> y = fields.size() > 2 ? Number(fields[2]) : std::nullopt;
    if (!x || !y) {
        notes.push_back({entry.line, where + gauge.module + "!" + gauge.gauge + " has no place (x, y): not placed"});
        return std::nullopt;
    }
    gauge.x = *x;
    gauge.y = *y;
    const char* sizes[] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        const size_t at = 3 + static_cast<size_t>(i);
        // An empty field ends the sizes: in "m!g, 1, 2, , 50" the width is empty, so 50 is never
        // read as a height.
        if (fields.size() <= at || fields[at].empty()) break;
        const std::optional<double> size = Number(fields[at]);
        // A bad or non-positive size clears both sizes, including a width already read: "m!g, 1,
        // 2, 64, 0" gives neither width nor height.
        if (!size || *size <= 0) {
            notes.push_back({entry.line, where + "the " + sizes[i] + " \"" + std::string(fields[at]) +
                                             "\" is not a size: drawn at its own size"});
            gauge.width.reset();
            gauge.height.reset();
            break;
        }
        (i == 0 ? gauge.width : gauge.height) = *size;
    }
    return gauge;
}

void ReadWindow(PanelWindow& window, const Section& section, std::vector<PanelNote>& notes) {
    window.line = section.line;
    const std::string where = "[" + section.name + "] ";
    // Keys are looked up in lower case, as Entry::key holds them.
    if (const Entry* size = Value(section, "size_mm")) {
        const size_t comma = size->value.find(',');
        // "100,80" gives w 100 and h 80; with no comma, substr(0, npos) is the whole value and h
        // stays empty, so the line is noted.
        const std::optional<double> w = Number(std::string_view(size->value).substr(0, comma));
        const std::optional<double> h =
            comma == std::string::npos ? std::nullopt : Number(std::string_view(size->value).substr(comma + 1));
        if (w && h && *w > 0 && *h > 0) {
            window.widthMm = w, window.heightMm = h;
        } else {
            notes.push_back({size->line, where + "size_mm=" + size->value + " is not a width and a height: ignored"});
        }
    }
    if (const Entry* position = Value(section, "position")) {
        const std::optional<double> p = Number(position->value);
        // Only whole numbers from 0 to 8 are taken: "4" and "4.0" count, while "4.5" and "9" are
        // noted.
        if (p && *p >= 0 && *p <= 8 && *p == std::floor(*p)) {
            window.position = static_cast<int>(*p);
        } else {
            notes.push_back({position->line, where + "position=" + position->value + " is not one of 0 to 8: ignored"});
        }
    }
    if (const Entry* visible = Value(section, "visible")) {
        const std::optional<double> v = Number(visible->value);
        if (v) {
            // Any readable number counts: 0 closes the window, and 2 or -1 open it like 1; an
            // unreadable value leaves the default, open.
            window.visible = *v != 0;
        } else {
            notes.push_back({visible->line, where + "visible=" + visible->value + " is not 0 or 1: the window opens"});
        }
    }
    if (const Entry* ident = Value(section, "ident")) window.ident = ident->value;

    // gauge00, gauge01, ... up to the first number left out.
    std::map<int, const Entry*> numbered;
    // The map orders gauges by number whatever their order in the file; only two-digit keys enter
    // it, and the first of equal keys stays.
    for (const Entry& entry : section.entries) {
        const std::optional<int> number = Numbered(entry.key, "gauge");
        if (!number) continue;
        // "gauge3" has number 3 but is not "gauge03", so it is noted and left out.
        if (entry.key != TwoDigits("gauge", *number)) {
            notes.push_back({entry.line, where + entry.name + " is never read: gauges are numbered with two digits (" +
                                             TwoDigits("gauge", *number) + ")"});
            continue;
        }
        const auto [at, inserted] = numbered.emplace(*number, &entry);
        if (!inserted) {
            notes.push_back({entry.line, where + entry.name + " is given again (first on line " +
                                             std::to_string(at->second->line) + "): only the first counts"});
        }
    }
    // next is the number expected: with gauge00, gauge01 and gauge03, 00 and 01 are read, then 3
    // != 2 notes gauge03 and every later key, and the loop stops.
    int next = 0;
    for (const auto& [number, entry] : numbered) {
        if (number != next) {
            std::string skipped;
            for (auto it = numbered.find(number); it != numbered.end(); ++it) {
                skipped += (skipped.empty() ? "" : ", ") + it->second->name;
            }
            notes.push_back({entry->line, where + "has no " + TwoDigits("gauge", next) +
                                              ": the simulator stops reading gauges there, so " + skipped +
                                              " are not placed"});
            break;
        }
        // Counted before ReadGauge, so a gauge line that cannot be read is noted but does not make
        // a gap for the gauges after it.
        ++next;
        if (std::optional<PanelGaugeLine> gauge = ReadGauge(*entry, number, section.name, notes)) {
            window.gauges.push_back(std::move(*gauge));
        }
    }
}

}  // namespace

PanelConfig ReadPanelConfig(std::string_view text) {
    PanelConfig config;
    std::vector<PanelNote>& notes = config.notes;
    const std::vector<Section> sections = ReadSections(text, notes);

    // The window sections, by number; others that look like one are noted.
    std::map<int, const Section*> windowSections;
    // Only an exact "windowNN" below 64 is a window; "Window5", "Window64" and "Windows" are noted
    // instead, and the first of duplicate sections is taken while Find notes the rest.
    for (const Section& section : sections) {
        const std::string lower = PanelNameKey(section.name);
        if (lower == "window titles") continue;
        const std::optional<int> number = Numbered(lower, "window");
        if (number && lower == TwoDigits("window", *number) && *number < kMaxWindows) {
            if (windowSections.count(*number) == 0) windowSections[*number] = Find(sections, lower, notes);
        } else if (lower.rfind("window", 0) == 0) {
            notes.push_back({section.line, "[" + section.name +
                                               "] is not a window section the simulator reads (they are [Window00] to [Window63])"});
        }
    }

    // With titles, the titles decide which windows exist, and the sections only fill them in.
    const Section* titles = Find(sections, "window titles", notes);
    if (titles != nullptr) {
        int count = 0;
        // Titles are read as window00, window01, ... up to the first missing one, so count ends as
        // the number of windows made.
        for (; count < kMaxWindows; ++count) {
            const Entry* title = Value(*titles, TwoDigits("window", count));
            if (title == nullptr) break;
            PanelWindow window;
            window.name = TwoDigits("Window", count);
            window.number = count;
            window.title = title->value;
            const auto section = windowSections.find(count);
            // A listed window without a section is still made, with only its name, number and
            // title.
            if (section == windowSections.end()) {
                notes.push_back({title->line, "[Window Titles] lists " + title->name + " (" + title->value +
                                                  "), but there is no [" + window.name + "] section: an empty window"});
            } else {
                ReadWindow(window, *section->second, notes);
            }
            config.windows.push_back(std::move(window));
        }
        for (const Entry& entry : titles->entries) {
            const std::optional<int> number = Numbered(entry.key, "window");
            // Title keys numbered beyond count are noted, as no window is made for them.
            if (number && *number > count) {
                notes.push_back({entry.line, "[Window Titles] has no " + TwoDigits("Window", count) +
                                                 ": the simulator stops there, and makes no window " + entry.name});
            }
        }
        for (const auto& [number, section] : windowSections) {
            // Sections numbered at or past count have no title read; they are noted and no window
            // is made for them.
            if (number >= count) {
                notes.push_back({section->line, "[" + section->name +
                                                    "] is not listed in [Window Titles]: the simulator does not make it"});
            }
        }
    } else {
        // Without titles, every window section is made in number order with an empty title, and
        // gaps between numbers are allowed.
        for (const auto& [number, section] : windowSections) {
            PanelWindow window;
            window.name = TwoDigits("Window", number);
            window.number = number;
            ReadWindow(window, *section, notes);
            config.windows.push_back(std::move(window));
        }
    }
    if (config.windows.empty()) notes.push_back({0, "no panel window: the file has no [Window00] section"});
    std::stable_sort(notes.begin(), notes.end(), [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
    return config;
}

// error must not be null, since it is written on failure.
std::optional<PanelConfig> ReadPanelConfigFile(const std::string& path, std::string* error) {
    // Binary mode keeps the bytes as they are; CR before LF is removed later by Trim.
    std::ifstream in(systempath::FromText(path), std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return std::nullopt;
    }
    std::string text;
    char buffer[64 * 1024];
    // read fails on the last, partial block, but gcount still holds its size, so that block is
    // appended; the following read gets nothing and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after each 64 KiB block, so at most one block beyond 8 MiB (8 << 20 bytes) is
        // held before giving up.
        if (text.size() > kMaxFileBytes) {
            *error = path + " is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB: not a panel.cfg";
            return std::nullopt;
        }
    }
    return ReadPanelConfig(text);
}

std::string PanelNameKey(std::string_view name) {
    std::string key(name);
    // Passing an unsigned char keeps bytes above 127 out of the negative values on which tolower
    // is undefined.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}
