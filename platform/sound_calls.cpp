/*
 * Gives sound methods their names and keeps the log of a device's sound calls. Keep stores each
 * record with its result and what it made, then hands the stored copy to the watcher, if one is
 * set. Get reads the records back by index. The two Gone methods write the fault texts for a call
 * on a released device or buffer. Clear empties only the records, so faults outlast it.
 */
#include "sound_calls.h"

#include <cstdio>
#include <iterator>

namespace twsound {

namespace {

// Indexed by the value of TwSoundMethod, so the order must follow the enum's.
const char* const kMethodNames[] = {
    "DirectSoundCreate", "QueryInterface", "AddRef", "Release", "CreateSoundBuffer", "GetCaps",
    "DuplicateSoundBuffer", "SetCooperativeLevel", "Compact", "GetSpeakerConfig", "SetSpeakerConfig",
    "Initialize", "GetCurrentPosition", "GetFormat", "GetVolume", "GetPan", "GetFrequency", "GetStatus",
    "Lock", "Play", "SetCurrentPosition", "SetFormat", "SetVolume", "SetPan", "SetFrequency", "Stop",
    "Unlock", "Restore",
};
// The table must end at Restore: a name added or dropped on one side only stops the build.
static_assert(std::size(kMethodNames) == static_cast<size_t>(TwSoundMethod::Restore) + 1);

}  // namespace

const char* MethodName(TwSoundMethod method) {
    // An out-of-range value gives an empty name, so a fault text can still be formatted.
    return static_cast<size_t>(method) < std::size(kMethodNames) ? kMethodNames[static_cast<size_t>(method)] : "";
}

LONG CallLog::Keep(TwSoundCallRecord record, LONG result, uint32_t made) {
    record.result = result;
    record.made = made;
    records_.push_back(record);
    // The watcher is given the element just pushed into records_, whose result and made are
    // already filled in.
    if (watcher_ != nullptr) watcher_(&records_.back(), context_);
    return result;
}

BOOL CallLog::Get(size_t index, TwSoundCallRecord* record) const {
    if (index >= records_.size()) return FALSE;
    // A null record only asks whether the index exists.
    if (record != nullptr) *record = records_[index];
    return TRUE;
}

void CallLog::Watch(TwSoundCallWatcher watcher, void* context) {
    watcher_ = watcher;
    context_ = context;
}

void CallLog::DeviceGone(uint32_t device, TwSoundMethod method) {
    char text[96];
    // Longer texts are cut at 95 characters by snprintf.
    std::snprintf(text, sizeof text, "device %u %s after it was released", static_cast<unsigned>(device), MethodName(method));
    faults_.emplace_back(text);
}

void CallLog::BufferGone(uint32_t buffer, TwSoundMethod method, bool released, uint32_t device) {
    char text[96];
    if (released) {
        std::snprintf(text, sizeof text, "buffer %u %s after it was released", static_cast<unsigned>(buffer),
                      MethodName(method));
    } else {
        std::snprintf(text, sizeof text, "buffer %u %s after its device %u was released", static_cast<unsigned>(buffer),
                      MethodName(method), static_cast<unsigned>(device));
    }
    faults_.emplace_back(text);
}

}  // namespace twsound
