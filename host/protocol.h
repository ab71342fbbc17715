// What the aircraft's other gauges and the simulator say to the modules, as
// the host names it everywhere (scenarios, the session and its summary,
// twsim serve and its page): the sound commands and the master controller's
// commands with their values from the sound module's own enums, the
// simulator's notices, and the engine instruments' press-to-test switches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"

// The sound module's gauge, which a panel places to run the module.
constexpr const char* kSoundGaugeName = "tw_sound";

// The values the sound module writes back once it has taken a command.
constexpr int32_t kItemIdle = -1;
constexpr int32_t kMasterIdle = MasterNone;

struct CommandName {
    int32_t value;
    const char* name;         // as scenarios and the page write it: "play_once"
    const char* meaning;      // as the summary says it: "play once"
    const char* label;        // the page's button
    const char* description;  // what the module does with it
    bool usesVolume;          // takes the volume from its register (buffervolwrite=)
    bool usesPan;             // takes the pan from its register (bufferpanwrite=)
};

// A sound item's commands 0 to 8, in value order.
extern const CommandName kItemCommands[9];
// The master controller's commands 1 to 3, in value order.
extern const CommandName kMasterCommands[3];

std::optional<int32_t> ItemCommandByName(std::string_view name);
std::optional<int32_t> MasterCommandByName(std::string_view name);
// "play once"; "(idle value, not a command)" below 0; "(not a command)" above 8.
const char* ItemCommandMeaning(int32_t value);
// "stop all"; "(idle value, not a command)" for 0; "(not a master command)" otherwise.
const char* MasterCommandMeaning(int32_t value);
bool IsItemCommand(int32_t value);
bool IsMasterCommand(int32_t value);
// Once, looped, and both with the registers' volume and pan.
bool IsPlayCommand(int32_t value);
// "stop, play_once, ..." (the names, in value order).
std::string ItemCommandNames();
std::string MasterCommandNames();

// The simulator's notices to the sound module.
enum class SimNotice { Pause, Unpause, SimStop, SimStart, SoundOff, SoundOn, View };
struct NoticeName {
    SimNotice notice;
    const char* name;   // as scenarios and the page write it: "sound_off"
    const char* shown;  // as the summary says it: "sound off"
};
extern const NoticeName kNotices[7];
std::optional<SimNotice> NoticeByName(std::string_view name);
const NoticeName& NoticeNamed(SimNotice notice);
// The names, ", " between them and `last` before the last: "pause, ..., sound_on or view".
std::string NoticeNames(const char* last);

// The engine instruments' press-to-test switches: a variable that rests at
// 1, set above 1 to start the test; the gauge that runs it sets it back.
enum class TestSwitch { OilQuantity, Vibration };
struct TestSwitchName {
    TestSwitch test;
    const char* name;      // as scenarios and the page write it: "oil_quantity"
    const char* shown;     // as the summary says it: "oil quantity"
    const char* label;     // the page's: "Oil quantity test"
    const char* variable;  // "L:Eng Oil Qty Test,number"
    const char* gauge;     // the gauge that runs the test: "EngOilQty1"
};
extern const TestSwitchName kTestSwitches[2];
std::optional<TestSwitch> TestSwitchByName(std::string_view name);
const TestSwitchName& TestSwitchNamed(TestSwitch test);
