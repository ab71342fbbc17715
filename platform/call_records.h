// The records a host watches the modules through, in both builds: every
// DirectSound call the module makes, every call on its WAV files, and what
// a sound buffer is doing. Natively the stand-ins make them
// (control_sound.h, control_mmio.h); in twsim.exe the recording wrappers
// put into the module's import table make the same ones from the real
// DirectSound's and multimedia file functions' calls (host/win32/).
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

extern "C" {

// A DirectSound call: what it acted on, the method, the numbers among its
// arguments and its result.
enum class TwSoundObject : uint32_t { None, Device, Buffer };  // None: DirectSoundCreate
enum class TwSoundMethod : uint32_t {
    DirectSoundCreate, QueryInterface, AddRef, Release, CreateSoundBuffer, GetCaps, DuplicateSoundBuffer,
    SetCooperativeLevel, Compact, GetSpeakerConfig, SetSpeakerConfig, Initialize, GetCurrentPosition, GetFormat,
    GetVolume, GetPan, GetFrequency, GetStatus, Lock, Play, SetCurrentPosition, SetFormat, SetVolume, SetPan,
    SetFrequency, Stop, Unlock, Restore,
};
struct TwSoundCallRecord {
    TwSoundObject object;
    uint32_t id;               // the device's or buffer's number (from 1, in the order made); 0 for
                               // DirectSoundCreate
    TwSoundMethod method;
    int64_t arguments[3];      // the numbers among the arguments, in their order; the rest 0:
                               //   SetCooperativeLevel (level), SetSpeakerConfig (config),
                               //   CreateSoundBuffer (flags, bytes; with a description of the right size),
                               //   Lock (offset, bytes, flags), Unlock (bytes, bytes),
                               //   Play (reserved, priority, flags), GetFormat (size),
                               //   SetCurrentPosition, SetVolume, SetPan, SetFrequency (value)
    WAVEFORMATEX format;       // CreateSoundBuffer: the format asked for (cbSize as given); zeros without one
    LONG result;               // the HRESULT; AddRef and Release: the new count
    uint32_t made;             // the device or buffer the call made; 0 when none
};
typedef void (*TwSoundCallWatcher)(const struct TwSoundCallRecord* call, void* context);

// What the host can see of a buffer.
struct TwSoundBufferInfo {
    uint32_t id;
    uint32_t deviceId;
    DWORD flags;           // as created
    DWORD bytes;           // size
    WAVEFORMATEX format;
    BOOL playing;
    BOOL looping;
    BOOL lost;
    BOOL released;         // Release brought its count to 0
    BOOL dead;             // its device was released first
    DWORD position;        // play position in bytes
    LONG volume;
    LONG pan;
    uint64_t framesPlayed; // source frames played since creation (moved over
                           // by the mixer, not by SetCurrentPosition)
};

// A call on a WAV file: the sound module asks for a sound buffer right after
// opening, or going back to the start of, the WAV file the buffer is for.
enum class TwMmioMethod : uint32_t { Open, Close, Read, Seek, Descend, Ascend, GetInfo, SetInfo, Advance };
struct TwMmioCallRecord {
    uint32_t file;        // the file's number, from 1 in the order files were opened (never
                          // used again); 0 for a failed mmioOpenA
    TwMmioMethod method;
    const char* path;     // mmioOpenA: the path as the caller gave it; 0 for the others
};
typedef void (*TwMmioCallWatcher)(const struct TwMmioCallRecord* call, void* context);

}  // extern "C"

namespace twsound {

// A call's record without its result: what it acts on and its numbers.
inline TwSoundCallRecord CallRecord(TwSoundObject object, uint32_t id, TwSoundMethod method,
                                    std::initializer_list<int64_t> arguments = {}) {
    TwSoundCallRecord record{};
    record.object = object;
    record.id = id;
    record.method = method;
    size_t n = 0;
    for (const int64_t argument : arguments) {
        if (n < 3) record.arguments[n++] = argument;
    }
    return record;
}

// CreateSoundBuffer's numbers, from a description of the right size.
inline TwSoundCallRecord& Described(TwSoundCallRecord& record, LPCDSBUFFERDESC desc) {
    if (desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) return record;
    record.arguments[0] = desc->dwFlags;
    record.arguments[1] = desc->dwBufferBytes;
    if (desc->lpwfxFormat != nullptr) record.format = *desc->lpwfxFormat;
    return record;
}

}  // namespace twsound
