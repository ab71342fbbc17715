/*
 * Turns a SessionReport into two forms: fixed-column text for a person and a JSON object.
 * FormatReportText pads each field with Pad and writes times through TimeText. ReportJson rounds
 * every time to the millisecond with Ms. Both take a command's outcome wording from OutcomeName,
 * so the two forms agree. Each goes through the same sections in the same order: plays with their
 * changes, commands, enable-state changes, tests and findings.
 */
#include "session_report.h"

#include <cstdio>

// Always two decimals: 3.5 gives "3.50 s" and 0 gives "0.00 s".
std::string TimeText(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", t);
    return text;
}

// %g keeps at most six significant digits and drops trailing zeros, so 2.0 gives "2", 0.5 gives
// "0.5" and 1234567 gives "1.23457e+06".
std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

namespace {

// A shorter text is filled with spaces up to the width, so Pad("start", 10) is "start" plus five
// spaces. A text at or past the width gets one space, so columns never run together, but the rest
// of that row shifts right.
std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Seconds rounded to the millisecond, as the JSON carries them.
double Ms(double t) { return static_cast<double>(static_cast<int64_t>(t * 1000.0 + (t < 0 ? -0.5 : 0.5))) / 1000.0; }

}  // namespace

// The empty string is only reached for a value outside the four enumerators.
const char* OutcomeName(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::Pending: return "never acknowledged";
        case CommandOutcome::Acknowledged: return "acknowledged";
        case CommandOutcome::Discarded: return "discarded";
        case CommandOutcome::Replaced: return "replaced";
    }
    return "";
}

std::string FormatReportText(const SessionReport& report) {
    std::string out;
    out += "Sounds played: " + std::to_string(report.plays.size()) + "\n";
    // The column heading is written only when there is at least one play, but the count line
    // always is.
    if (!report.plays.empty()) {
        out += "  " + Pad("start", 10) + Pad("end", 10) + Pad("length", 10) + Pad("sound", 14) + Pad("WAV file", 22) +
               Pad("how", 8) + Pad("volume", 8) + Pad("pan", 8) + "ended by\n";
    }
    // The length column is seconds(), that is end minus start.
    for (const SoundPlay& play : report.plays) {
        out += "  " + Pad(TimeText(play.start), 10) + Pad(TimeText(play.end), 10) + Pad(TimeText(play.seconds()), 10) +
               Pad(play.sound, 14) + Pad(play.wavName, 22) + Pad(play.looped ? "looped" : "once", 8) +
               Pad(std::to_string(play.volume), 8) + Pad(std::to_string(play.pan), 8) + play.endedBy + "\n";
        // Each volume, pan or looping change is indented under the play it belongs to.
        for (const PlayChange& change : play.changes) {
            out += "      from " + TimeText(change.time) + ": volume " + std::to_string(change.volume) + ", pan " +
                   std::to_string(change.pan) + (change.looped ? ", looped" : ", once") + "\n";
        }
    }

    out += "\nCommands: " + std::to_string(report.commands.size()) + "\n";
    for (const CommandRecord& c : report.commands) {
        // The volume and pan registers are appended only when the command wrote them.
        std::string value = std::to_string(c.value) + " " + c.meaning;
        if (c.volume) value += ", volume " + std::to_string(*c.volume);
        if (c.pan) value += ", pan " + std::to_string(*c.pan);
        std::string outcome = OutcomeName(c.outcome);
        // A pending command has no resolution time, since its resolvedAt keeps its default of 0,
        // so the time is left out.
        if (c.outcome != CommandOutcome::Pending) outcome += " at " + TimeText(c.resolvedAt);
        if (!c.result.empty()) outcome += ": " + c.result;
        out += "  " + Pad(TimeText(c.time), 10) + Pad(c.target, 14) + Pad(value, 34) + outcome + "\n";
    }

    out += "\nEnable-state changes: " + std::to_string(report.transitions.size()) + "\n";
    for (const EnableTransition& t : report.transitions) {
        // "after ..." appears only when simulator changes were recorded before the transition.
        out += "  " + Pad(TimeText(t.time), 10) + Pad(t.enabled ? "enabled" : "disabled", 10) +
               (t.causes.empty() ? std::string() : "after " + t.causes) + "\n";
    }

    // Unlike the other sections, the test section is left out entirely when there were no tests.
    if (!report.tests.empty()) {
        out += "\nPress-to-test: " + std::to_string(report.tests.size()) + "\n";
        for (const TestRun& test : report.tests) {
            out += "  " + Pad(TimeText(test.time), 10) + Pad(test.test, 14) + Pad(test.variable + " = " + NumberText(test.value), 36) +
                   (test.returnedAt ? "back to 1 at " + TimeText(*test.returnedAt) : std::string("never back to 1")) + "\n";
        }
    }

    // "nothing" stands in for a zero count, so a clean run reads plainly.
    out += "\nSuspicious: " + (report.findings.empty() ? std::string("nothing") : std::to_string(report.findings.size())) + "\n";
    for (const Finding& finding : report.findings) {
        out += "  " + Pad(TimeText(finding.time), 10) + "[" + finding.kind + "] " + finding.text + "\n";
    }
    return out;
}

// Every time goes through Ms. Optional values with no value become null: slot, resolvedAt for
// pending commands, and returnedAt. A command's volume and pan keys are left out when they were
// not written.
nlohmann::json ReportJson(const SessionReport& report) {
    using nlohmann::json;
    json plays = json::array();
    for (const SoundPlay& play : report.plays) {
        json changes = json::array();
        for (const PlayChange& c : play.changes) {
            changes.push_back({{"time", Ms(c.time)}, {"volume", c.volume}, {"pan", c.pan}, {"looped", c.looped}});
        }
        plays.push_back({{"sound", play.sound},
                         {"slot", play.slot ? json(*play.slot) : json(nullptr)},
                         {"wavFile", play.wavName},
                         {"start", Ms(play.start)},
                         {"end", Ms(play.end)},
                         {"seconds", Ms(play.seconds())},
                         {"looped", play.looped},
                         {"volume", play.volume},
                         {"pan", play.pan},
                         {"changes", changes},
                         {"endedBy", play.endedBy}});
    }
    json commands = json::array();
    for (const CommandRecord& c : report.commands) {
        json command = {{"time", Ms(c.time)},    {"target", c.target},   {"variable", c.variable},
                        {"value", c.value},      {"meaning", c.meaning}, {"outcome", OutcomeName(c.outcome)},
                        {"result", c.result}};
        command["resolvedAt"] = c.outcome == CommandOutcome::Pending ? json(nullptr) : json(Ms(c.resolvedAt));
        if (c.volume) command["volume"] = *c.volume;
        if (c.pan) command["pan"] = *c.pan;
        commands.push_back(command);
    }
    json transitions = json::array();
    for (const EnableTransition& t : report.transitions) {
        transitions.push_back({{"time", Ms(t.time)}, {"enabled", t.enabled}, {"causes", t.causes}});
    }
    json tests = json::array();
    for (const TestRun& t : report.tests) {
        tests.push_back({{"time", Ms(t.time)},
                         {"test", t.test},
                         {"variable", t.variable},
                         {"value", t.value},
                         {"returnedAt", t.returnedAt ? json(Ms(*t.returnedAt)) : json(nullptr)}});
    }
    json findings = json::array();
    for (const Finding& f : report.findings) findings.push_back({{"time", Ms(f.time)}, {"kind", f.kind}, {"text", f.text}});
    // The JSON names transitions "enableChanges" and findings "suspicious".
    return {{"seconds", Ms(report.end)}, {"updates", report.updates}, {"plays", plays},
            {"commands", commands},      {"enableChanges", transitions}, {"tests", tests},
            {"suspicious", findings}};
}
