// The record of a sound device's calls, in both builds: the DirectSound
// stand-in's (dsound.cpp) and twsim.exe's recording wrapper's
// (host/win32/recording_dsound.cpp). Each call's record is kept and handed
// to the host's watcher as it is made; a call on a device or buffer that is
// gone is a fault, told in the same words by both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "call_records.h"

namespace twsound {

// "Play", "CreateSoundBuffer", ...
const char* MethodName(TwSoundMethod method);

class CallLog {
public:
    // Keeps the record (its result and what it made filled in) and shows it
    // to the watcher; gives the result back.
    LONG Keep(TwSoundCallRecord record, LONG result, uint32_t made = 0);
    BOOL Get(size_t index, TwSoundCallRecord* record) const;
    void Watch(TwSoundCallWatcher watcher, void* context);
    // Forgets the records (not the faults).
    void Clear() { records_.clear(); }

    // A call on a device already released; on a buffer already released, or
    // whose device was: "device 1 AddRef after it was released", "buffer 3
    // Play after its device 1 was released".
    void DeviceGone(uint32_t device, TwSoundMethod method);
    void BufferGone(uint32_t buffer, TwSoundMethod method, bool released, uint32_t device);
    size_t FaultCount() const { return faults_.size(); }
    // 0 past the count; valid until the log goes.
    const char* Fault(size_t index) const { return index < faults_.size() ? faults_[index].c_str() : nullptr; }

private:
    std::vector<TwSoundCallRecord> records_;
    TwSoundCallWatcher watcher_ = nullptr;
    void* context_ = nullptr;
    std::deque<std::string> faults_;  // a deque: the texts handed out never move
};

}  // namespace twsound
