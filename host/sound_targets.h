// What a sound command can be written to, as the host names it: the sound
// items of a checked sound folder, and the item lines the module dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

// A sound item of the folder's twsound.cfg, or an item line the module
// dropped (its variable is written, but nothing reads it).
struct SoundTarget {
    std::string name;              // as twsound.cfg spells it
    std::string variable;          // "L:ApuStart, number"
    std::optional<size_t> slot;    // nothing for a dropped line
    std::string wavName;           // relative to the sound folder
    std::string wavProblem;        // why the WAV file cannot be played; empty when it can
    std::string dropReason;        // why the line was dropped
    size_t line = 0;
};

// The items of a checked sound folder in slot order, then the dropped item
// lines whose variable no item uses.
std::vector<SoundTarget> SoundTargets(const CheckReport& folder);

// A target named by index is the item of that sound slot, wherever an index
// names one (scenarios, the live panel); a dropped line has no index.
std::optional<size_t> TargetOfSlot(const std::vector<SoundTarget>& targets, int64_t slot);
// A target named by name, without regard to case.
std::optional<size_t> TargetNamed(const std::vector<SoundTarget>& targets, std::string_view name);

// The variable name of a reference "(L:name, number)"; empty for an empty one.
std::string ReferenceName(const std::string& reference);
// The variable a general setting of the folder names ("mastercontroller",
// ...); empty when it is not configured.
std::string SettingVariable(const CheckReport& folder, std::string_view key);
