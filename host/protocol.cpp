/*
 * Maps the names that scenarios, the summary and the page use to the sound module's command
 * values, the simulator's notices and the press-to-test switches, and back. Lookups by name scan a
 * table for an exact, case-sensitive match. Lookups by value index the table directly, so each
 * table's order must follow the values it holds.
 */
#include "protocol.h"

#include <iterator>
#include <type_traits>

// ItemCommandMeaning indexes this table by the command value itself, so entry i must hold value i,
// starting with CmdStop at 0.
const CommandName kItemCommands[9] = {
    {CmdStop, "stop", "stop", "stop", "stop, back to the start", false, false},
    {CmdPlayOnce, "play_once", "play once", "once", "play once at the configured volume, centred", false, false},
    {CmdPlayLooped, "play_looped", "play looped", "loop", "play looping at the configured volume, centred", false, false},
    {CmdSetVolume, "set_volume", "set volume", "set vol", "set the volume from buffervolwrite", true, false},
    {CmdReadVolume, "read_volume", "read volume", "read vol", "write the volume into buffervolread", false, false},
    {CmdSetPan, "set_pan", "set pan", "set pan", "set the pan from bufferpanwrite", false, true},
    {CmdReadPan, "read_pan", "read pan", "read pan", "write the pan into bufferpanread", false, false},
    {CmdPlayOnceVolPan, "play_once_volume_pan", "play once with volume and pan", "once v/p",
     "play once with the volume and pan of the registers", true, true},
    {CmdPlayLoopedVolPan, "play_looped_volume_pan", "play looped with volume and pan", "loop v/p",
     "play looping with the volume and pan of the registers", true, true},
};

// MasterCommandMeaning indexes this table by value minus MasterStopAll, so the entries must stay
// in value order with no gaps.
const CommandName kMasterCommands[3] = {
    {MasterStopAll, "stop_all", "stop all", "stop all", "stop every sound", false, false},
    {MasterSilenceAll, "silence_all", "silence all", "silence all", "silence every sound (their volumes are kept)", false, false},
    {MasterRestoreAll, "restore_all", "restore all", "restore all", "give every sound back the volume kept by 2", false, false},
};

// NoticeNamed indexes this table by the SimNotice's underlying value, so its order must match the
// enum's order, Pause first and View last.
const NoticeName kNotices[7] = {
    {SimNotice::Pause, "pause", "pause"},           {SimNotice::Unpause, "unpause", "unpause"},
    {SimNotice::SimStop, "simstop", "sim stop"},    {SimNotice::SimStart, "simstart", "sim start"},
    {SimNotice::SoundOff, "sound_off", "sound off"}, {SimNotice::SoundOn, "sound_on", "sound on"},
    {SimNotice::View, "view", "view"},
};

// TestSwitchNamed indexes this table by the TestSwitch's underlying value, so OilQuantity must
// stay first and Vibration second.
const TestSwitchName kTestSwitches[2] = {
    {TestSwitch::OilQuantity, "oil_quantity", "oil quantity", "Oil quantity test", "L:Eng Oil Qty Test,number",
     "EngOilQty1"},
    {TestSwitch::Vibration, "vibration", "vibration", "Vibration test", "L:Engine Vibration Test,number", "EngVib1"},
};

namespace {

// The `field` of the entry of `table` named `name`.
template <typename Table, typename Field>
auto Find(const Table& table, std::string_view name, Field field)
    -> std::optional<std::remove_cvref_t<decltype(table[0].*field)>> {
    // Returns the first entry whose name matches exactly, so an earlier duplicate would hide a
    // later one. The return type strips const and reference, so the caller gets the field's value,
    // not a reference into the table.
    for (const auto& entry : table) {
        if (name == entry.name) return entry.*field;
    }
    // An unknown or empty name finds nothing.
    return std::nullopt;
}

// Joins the names with ", " and puts `last` before the final one. For kNotices with " or " this
// gives "pause, unpause, ..., sound_on or view". A one-entry table gives just its name.
template <typename Table>
std::string Names(const Table& table, const char* last) {
    std::string list;
    for (size_t i = 0; i < std::size(table); ++i) {
        // Index 0 gets no separator, the final index gets `last`, and every other index gets ", ".
        list += (i == 0 ? "" : i + 1 == std::size(table) ? last : ", ") + std::string(table[i].name);
    }
    return list;
}

}  // namespace

std::optional<int32_t> ItemCommandByName(std::string_view name) {
    return Find(kItemCommands, name, &CommandName::value);
}

std::optional<int32_t> MasterCommandByName(std::string_view name) {
    return Find(kMasterCommands, name, &CommandName::value);
}

// These range checks hold only while each enum's values run without gaps between their first and
// last members.
bool IsItemCommand(int32_t value) { return value >= CmdStop && value <= CmdPlayLoopedVolPan; }
bool IsMasterCommand(int32_t value) { return value >= MasterStopAll && value <= MasterRestoreAll; }

bool IsPlayCommand(int32_t value) {
    return value == CmdPlayOnce || value == CmdPlayLooped || value == CmdPlayOnceVolPan || value == CmdPlayLoopedVolPan;
}

const char* ItemCommandMeaning(int32_t value) {
    if (IsItemCommand(value)) return kItemCommands[value].meaning;
    // A negative value covers kItemIdle, -1, which the module writes back once it has taken a
    // command.
    return value < 0 ? "(idle value, not a command)" : "(not a command)";
}

const char* MasterCommandMeaning(int32_t value) {
    if (IsMasterCommand(value)) return kMasterCommands[value - MasterStopAll].meaning;
    return value == kMasterIdle ? "(idle value, not a command)" : "(not a master command)";
}

// Passing ", " as `last` makes the list use plain commas all the way through.
std::string ItemCommandNames() { return Names(kItemCommands, ", "); }
std::string MasterCommandNames() { return Names(kMasterCommands, ", "); }

std::optional<SimNotice> NoticeByName(std::string_view name) { return Find(kNotices, name, &NoticeName::notice); }

// There is no range check: any declared SimNotice lies within the table's seven entries.
const NoticeName& NoticeNamed(SimNotice notice) { return kNotices[static_cast<size_t>(notice)]; }

std::string NoticeNames(const char* last) { return Names(kNotices, last); }

std::optional<TestSwitch> TestSwitchByName(std::string_view name) {
    return Find(kTestSwitches, name, &TestSwitchName::test);
}

const TestSwitchName& TestSwitchNamed(TestSwitch test) { return kTestSwitches[static_cast<size_t>(test)]; }
