// Native stand-in for DirectSound: devices, secondary buffers, and a
// software mixer the host steps in simulated time (control_sound.h).
//
// Objects are never deleted before TwSoundReset: a released device or
// buffer stays behind as a tombstone (its sound memory freed), so that a
// module calling through a stale pointer is caught and recorded as a fault
// instead of touching freed memory.
//
// Everything runs on the host's one thread; nothing here takes a lock.
#include "control_sound.h"
#include "printf_text.h"
#include "sound_calls.h"
#include "sound_formats.h"
#include "sound_tracks.h"
#include "window_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Declared ahead because State holds both kinds of object; their full definitions follow further
// down.
struct Device;
struct Buffer;

struct State {
    std::vector<std::unique_ptr<Device>> devices;  // id - 1; kept until reset
    std::vector<std::unique_ptr<Buffer>> buffers;  // id - 1; kept until reset
    twsound::Mix mix;                              // their tracks
    // A deque, because push_back never moves the elements already in it, so the c_str pointers
    // TwSoundCall hands out stay valid as the record grows.
    std::deque<std::string> calls;                 // a deque: the texts handed out never move
    twsound::CallLog log;                          // beside the texts, the records; the faults
    int refuseCreate = 0;
    int refuseCooperativeLevel = 0;
    int refuseProbeBuffer = 0;
    int refuseFormat = 0;
    int refuseLock = 0;
    int splitLock = 0;
    // Checked only by CreateSoundBuffer, and never against the DSBSIZE_MAX probe.
    DWORD bufferMemoryLimit = 0;  // 0: any size DirectSound takes
};

// A function-local static, built on first use. Every entry point reaches the state through this.
State& state() {
    static State s;
    return s;
}

// Uses up one call of a refusal count; true when the call is refused.
bool Refused(int& count) {
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

// DS_OK is S_OK, which prints as "0". Every other HRESULT, including a non-zero success code,
// prints as 8 upper-case hex digits of its unsigned value.
std::string ResultText(HRESULT result) {
    return result == S_OK ? "0" : Printf("%08X", static_cast<unsigned>(result));
}

using M = TwSoundMethod;

using twsound::MethodName;

// The method of one of its names, as the methods below name themselves.
M MethodNamed(const char* name) {
    // Scans the method table from 0 up to Restore for the exact name. Because a method name with a
    // typo aborts here, it is caught on the first call instead of being recorded as the wrong
    // method.
    for (uint32_t i = 0; i <= static_cast<uint32_t>(M::Restore); ++i) {
        if (std::strcmp(MethodName(static_cast<M>(i)), name) == 0) return static_cast<M>(i);
    }
    std::abort();  // a method of the stand-in without its name in the table
}

// A call as it is recorded: its record, and its text so far ("buffer 3
// Play(flags 1)"); the result is added to both when it is known.
struct Call {
    TwSoundCallRecord record{};
    std::string text;
};

// Takes the call by value and returns the copy with text appended. This lets the methods below
// write Name(...) + Printf(...) and keep the result const.
Call operator+(Call call, const std::string& more) {
    call.text += more;
    return call;
}

// With no object (DirectSoundCreate) the text is just the method name; otherwise it reads, for
// example, "device 1 SetCooperativeLevel" or "buffer 3 Play". The record gets the same object, id,
// method and numeric arguments.
Call Named(TwSoundObject object, uint32_t id, M method, std::initializer_list<int64_t> arguments) {
    Call call;
    call.record = twsound::CallRecord(object, id, method, arguments);
    call.text = object == TwSoundObject::None ? MethodName(method)
                                                : Printf("%s %u %s", object == TwSoundObject::Device ? "device" : "buffer",
                                                         id, MethodName(method));
    return call;
}

// The arguments of CreateSoundBuffer's description, where it has them.
Call Described(Call call, LPCDSBUFFERDESC desc) {
    // Only the record gains the description's arguments. The text gets its own, from
    // DescriptionText.
    twsound::Described(call.record, desc);
    return call;
}

// Each call is kept once, as a text and as a record, both taken at the same moment.
void Keep(const Call& call, const std::string& text) {
    State& s = state();
    s.calls.push_back(text);
    s.log.Keep(call.record, call.record.result, call.record.made);
}

// `made`: the number of the device or buffer the call made.
HRESULT Record(Call call, HRESULT result, uint32_t made = 0) {
    call.record.result = result;
    call.record.made = made;
    const char* kind = call.record.method == M::DirectSoundCreate ? "device" : "buffer";
    Keep(call, call.text + " -> " + ResultText(result) + (made == 0 ? "" : Printf(", %s %u", kind, made)));
    return result;
}

// For AddRef and Release the record's result field carries the new reference count instead of an
// HRESULT.
ULONG RecordCount(Call call, ULONG count) {
    call.record.result = static_cast<LONG>(count);
    Keep(call, call.text + " -> " + std::to_string(count));
    return count;
}

// For example "PCM 1 ch 22050 Hz 16-bit", or "tag 3 ..." for a tag other than PCM.
std::string FormatText(const WAVEFORMATEX& f) {
    std::string tag = f.wFormatTag == WAVE_FORMAT_PCM ? "PCM" : Printf("tag %u", f.wFormatTag);
    return Printf("%s %u ch %u Hz %u-bit", tag.c_str(), f.nChannels, f.nSamplesPerSec, f.wBitsPerSample);
}

// The largest format block a buffer keeps: an extensible one.
constexpr size_t kLargestFormat = 18 + 22;

// The IDirectSound object handed to the module. It starts with one reference, the one
// DirectSoundCreate hands out. released is set once the count reaches 0 and is never cleared; the
// object itself lives on until reset. level is stored by SetCooperativeLevel and read nowhere in
// this file.
struct Device final : IDirectSound {
    uint32_t id;
    ULONG refs = 1;
    bool released = false;
    DWORD level = 0;

    explicit Device(uint32_t id) : id(id) {}

    Call Name(const char* method, std::initializer_list<int64_t> arguments = {}) const {
        return Named(TwSoundObject::Device, id, MethodNamed(method), arguments);
    }
    // A call on a device already released: recorded as a fault.
    bool Gone(const char* method) const {
        if (!released) return false;
        state().log.DeviceGone(id, MethodNamed(method));
        return true;
    }

    HRESULT QueryInterface(REFIID, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) override;
    HRESULT GetCaps(DSCAPS* caps) override;
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT Compact() override;
    HRESULT GetSpeakerConfig(DWORD* config) override;
    HRESULT SetSpeakerConfig(DWORD config) override;
    HRESULT Initialize(LPCGUID device) override;
};

// The regions handed out by the last successful Lock, kept so that Unlock can check what it is
// given. There is one per buffer, and a new Lock replaces it.
struct LockState {
    bool held = false;
    void* first = nullptr;
    DWORD firstBytes = 0;
    void* second = nullptr;
    DWORD secondBytes = 0;
};

// The sound itself (memory, position, volume, pan, playing) is the track's.
struct Buffer final : IDirectSoundBuffer, twsound::Track {
    Device* device;
    ULONG refs = 1;
    uint8_t formatBlock[kLargestFormat] = {};  // what GetFormat gives: 18 bytes, or 40 for an extensible format
    DWORD formatBytes = 18;
    int restoreFailures = 0;
    LockState lock;

    // The first copy takes 18 + cbSize bytes of the caller's block, which keeps any extra format
    // bytes. The second copy then overwrites the first 18 with the Track's own format. Swapping
    // the two copies would lose the Track's header.
    Buffer(uint32_t id, Device* device, const DSBUFFERDESC& desc, soundformat::SampleKind kind)
        : Track(state().mix, id, device->id, desc, kind), device(device) {
        formatBytes = 18 + format.cbSize;
        std::memcpy(formatBlock, desc.lpwfxFormat, formatBytes);
        std::memcpy(formatBlock, &format, 18);
    }

    Call Name(const char* method, std::initializer_list<int64_t> arguments = {}) const {
        return Named(TwSoundObject::Buffer, id, MethodNamed(method), arguments);
    }
    // A call on a buffer released, or whose device was released: a fault.
    bool Gone(const char* method) const {
        // Passing released lets the fault text tell "after it was released" apart from "after its
        // device N was released". A dead buffer is one whose device went first.
        if (!released && !dead) return false;
        state().log.BufferGone(id, MethodNamed(method), released, device->id);
        return true;
    }

    // Gone for good: stops sounding and gives its sound memory back.
    void Retire() {
        Track::Retire();
        lock = {};
    }

    HRESULT QueryInterface(REFIID, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCaps(DSBCAPS* caps) override;
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetPan(LONG* pan) override;
    HRESULT GetFrequency(DWORD* frequency) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Initialize(IDirectSound* device, LPCDSBUFFERDESC desc) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* first, DWORD* firstBytes, LPVOID* second, DWORD* secondBytes,
                 DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override;
    HRESULT Restore() override;
};

// ---------------------------------------------------------------- device

HRESULT Device::QueryInterface(REFIID, void** object) {
    // The out pointer is cleared before anything else, even for a released device, so the caller
    // never keeps a stale value.
    const Call call = Name("QueryInterface");
    if (object != nullptr) *object = nullptr;
    if (Gone("QueryInterface")) return Record(call, DSERR_UNINITIALIZED);
    return Record(call, E_NOINTERFACE);
}

ULONG Device::AddRef() {
    // A released device answers 0 without touching refs. A live one returns the incremented count.
    if (Gone("AddRef")) return RecordCount(Name("AddRef"), 0);
    return RecordCount(Name("AddRef"), ++refs);
}

// At 0 the device's buffers are marked dead and retired, whatever their own counts. Buffers
// already released or dead are skipped, since they were retired before. Any later call on one of
// them is then caught as a fault by Buffer::Gone.
ULONG Device::Release() {
    if (Gone("Release")) return RecordCount(Name("Release"), 0);
    if (--refs == 0) {
        released = true;
        // Its buffers go with it, whatever their own counts.
        for (auto& buffer : state().buffers) {
            if (buffer->device == this && !buffer->released && !buffer->dead) {
                buffer->dead = true;
                buffer->Retire();
            }
        }
    }
    return RecordCount(Name("Release"), refs);
}

// Produces the argument text between the parentheses, for example "flags E0, 88200 bytes, PCM 1 ch
// 22050 Hz 16-bit". The fields are read only when dwSize matches, so a short description is never
// read past its size.
std::string DescriptionText(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) {
    std::string text;
    if (desc == nullptr) {
        text = "no description";
    } else if (desc->dwSize != sizeof(DSBUFFERDESC)) {
        text = Printf("description size %u", desc->dwSize);
    } else {
        text = Printf("flags %X, %u bytes, ", desc->dwFlags, desc->dwBufferBytes) +
               (desc->lpwfxFormat != nullptr ? FormatText(*desc->lpwfxFormat) : "no format");
    }
    if (buffer == nullptr) text += ", no result pointer";
    if (outer != nullptr) text += ", outer";
    return text;
}

// The text is built first so that every outcome, a failure included, is recorded with its
// arguments. The checks run in order: released device, bad pointers or size, outer, primary
// buffer, format and size (Judge), refusal, then the memory limit. A refusal is used up only by a
// description that would have been accepted.
HRESULT Device::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) {
    const Call call = Described(Name("CreateSoundBuffer"), desc) + "(" + DescriptionText(desc, buffer, outer) + ")";
    if (buffer != nullptr) *buffer = nullptr;
    if (Gone("CreateSoundBuffer")) return Record(call, DSERR_UNINITIALIZED);
    if (desc == nullptr || buffer == nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) {
        return Record(call, DSERR_INVALIDPARAM);
    }
    if (outer != nullptr) return Record(call, DSERR_INVALIDPARAM);
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return Record(call, DSERR_UNSUPPORTED);
    // The format and the size, as DirectSound judges them.
    const soundformat::Verdict verdict = soundformat::Judge(desc->lpwfxFormat, desc->dwBufferBytes);
    if (verdict.result != DS_OK) return Record(call, verdict.result);
    State& s = state();
    // Exactly one counter is consumed: refuseProbeBuffer for the DSBSIZE_MAX probe, refuseFormat
    // for any other size. Each has its own error.
    if (desc->dwBufferBytes == DSBSIZE_MAX ? Refused(s.refuseProbeBuffer) : Refused(s.refuseFormat)) {
        return Record(call, desc->dwBufferBytes == DSBSIZE_MAX ? DSERR_OUTOFMEMORY : DSERR_BADFORMAT);
    }
    if (s.bufferMemoryLimit != 0 && desc->dwBufferBytes != DSBSIZE_MAX && desc->dwBufferBytes > s.bufferMemoryLimit) {
        return Record(call, DSERR_OUTOFMEMORY);
    }
    // New ids follow the buffer vector's size. Buffers are never erased before reset, so ids are
    // never reused.
    const auto id = static_cast<uint32_t>(s.buffers.size() + 1);
    // The sound memory itself is allocated on first need: the module's probe
    // of DSBSIZE_MAX bytes is released before it is ever filled.
    Buffer* made = new (std::nothrow) Buffer(id, this, *desc, verdict.kind);
    // If construction fails, nothing is kept and *buffer stays null. On success the track is kept
    // and registered with the mixer before the pointer is handed out.
    if (made == nullptr) return Record(call, DSERR_OUTOFMEMORY);
    s.buffers.emplace_back(made);
    s.mix.Add(made);
    *buffer = made;
    return Record(call, DS_OK, id);
}

// Answers DSERR_UNSUPPORTED whatever it is given; caps is not touched.
HRESULT Device::GetCaps(DSCAPS*) {
    if (Gone("GetCaps")) return Record(Name("GetCaps"), DSERR_UNINITIALIZED);
    return Record(Name("GetCaps"), DSERR_UNSUPPORTED);
}

// *duplicate is cleared and no buffer is ever made.
HRESULT Device::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER* duplicate) {
    if (duplicate != nullptr) *duplicate = nullptr;
    if (Gone("DuplicateSoundBuffer")) return Record(Name("DuplicateSoundBuffer"), DSERR_UNINITIALIZED);
    return Record(Name("DuplicateSoundBuffer"), DSERR_UNSUPPORTED);
}

// The level must lie in DSSCL_NORMAL..DSSCL_WRITEPRIMARY, and the window must be registered
// (control_window.h). The refusal is checked last, so a call that is invalid anyway does not use
// it up. level changes only on success.
HRESULT Device::SetCooperativeLevel(HWND window, DWORD newLevel) {
    const Call call = Name("SetCooperativeLevel", {newLevel}) + Printf("(%u)", newLevel);
    if (Gone("SetCooperativeLevel")) return Record(call, DSERR_UNINITIALIZED);
    if (newLevel < DSSCL_NORMAL || newLevel > DSSCL_WRITEPRIMARY) return Record(call, DSERR_INVALIDPARAM);
    if (!TwPlatformIsRegisteredWindow(window)) return Record(call, DSERR_INVALIDPARAM);
    if (Refused(state().refuseCooperativeLevel)) return Record(call, DSERR_INVALIDPARAM);
    level = newLevel;
    return Record(call, DS_OK);
}

HRESULT Device::Compact() {
    if (Gone("Compact")) return Record(Name("Compact"), DSERR_UNINITIALIZED);
    return Record(Name("Compact"), DS_OK);
}

HRESULT Device::GetSpeakerConfig(DWORD* config) {
    if (Gone("GetSpeakerConfig")) return Record(Name("GetSpeakerConfig"), DSERR_UNINITIALIZED);
    if (config == nullptr) return Record(Name("GetSpeakerConfig"), DSERR_INVALIDPARAM);
    *config = 4;  // stereo speakers, the mixer's output
    return Record(Name("GetSpeakerConfig"), DS_OK);
}

HRESULT Device::SetSpeakerConfig(DWORD config) {
    // The value is recorded and accepted but ignored, and GetSpeakerConfig keeps answering 4.
    const Call call = Name("SetSpeakerConfig", {config}) + Printf("(%X)", config);
    if (Gone("SetSpeakerConfig")) return Record(call, DSERR_UNINITIALIZED);
    return Record(call, DS_OK);  // the output stays stereo
}

HRESULT Device::Initialize(LPCGUID) {
    // DirectSoundCreate hands out devices already initialized.
    if (Gone("Initialize")) return Record(Name("Initialize"), DSERR_UNINITIALIZED);
    return Record(Name("Initialize"), DSERR_INVALIDCALL);
}

// ---------------------------------------------------------------- buffer

HRESULT Buffer::QueryInterface(REFIID, void** object) {
    if (object != nullptr) *object = nullptr;
    if (Gone("QueryInterface")) return Record(Name("QueryInterface"), DSERR_UNINITIALIZED);
    return Record(Name("QueryInterface"), E_NOINTERFACE);
}

ULONG Buffer::AddRef() {
    if (Gone("AddRef")) return RecordCount(Name("AddRef"), 0);
    return RecordCount(Name("AddRef"), ++refs);
}

ULONG Buffer::Release() {
    if (Gone("Release")) return RecordCount(Name("Release"), 0);
    if (--refs == 0) {
        released = true;
        Retire();
    }
    return RecordCount(Name("Release"), refs);
}

// Reports the flags the buffer was made with, minus hardware and deferred placement and plus
// software placement, because every buffer is mixed in software here.
HRESULT Buffer::GetCaps(DSBCAPS* caps) {
    if (Gone("GetCaps")) return Record(Name("GetCaps"), DSERR_UNINITIALIZED);
    if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS)) return Record(Name("GetCaps"), DSERR_INVALIDPARAM);
    caps->dwFlags = (flags & ~(DSBCAPS_LOCHARDWARE | DSBCAPS_LOCDEFER)) | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = bytes;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return Record(Name("GetCaps"), DS_OK);
}

HRESULT Buffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
    if (Gone("GetCurrentPosition")) return Record(Name("GetCurrentPosition"), DSERR_UNINITIALIZED);
    // Nothing is queued ahead of the mixer: what the next TwSoundMix plays
    // starts at the play position, so the write cursor is the same.
    if (playCursor != nullptr) *playCursor = BytePosition();
    if (writeCursor != nullptr) *writeCursor = BytePosition();
    return Record(Name("GetCurrentPosition"), DS_OK);
}

// With no out block this is a size query: it answers 18, or 40 for an extensible format, through
// sizeWritten. A block smaller than the stored format is refused rather than cut short.
HRESULT Buffer::GetFormat(LPWAVEFORMATEX out, DWORD sizeAllocated, DWORD* sizeWritten) {
    const Call call = Name("GetFormat", {sizeAllocated}) + Printf("(size %u)", sizeAllocated);
    if (Gone("GetFormat")) return Record(call, DSERR_UNINITIALIZED);
    if (out == nullptr) {
        if (sizeWritten == nullptr) return Record(call, DSERR_INVALIDPARAM);
        *sizeWritten = formatBytes;
        return Record(call, DS_OK);
    }
    if (sizeAllocated < formatBytes) return Record(call, DSERR_INVALIDPARAM);
    std::memcpy(out, formatBlock, formatBytes);
    if (sizeWritten != nullptr) *sizeWritten = formatBytes;
    return Record(call, DS_OK);
}

// The null check runs before the control check, so a null pointer gives DSERR_INVALIDPARAM even on
// a buffer made without DSBCAPS_CTRLVOLUME.
HRESULT Buffer::GetVolume(LONG* out) {
    if (Gone("GetVolume")) return Record(Name("GetVolume"), DSERR_UNINITIALIZED);
    if (out == nullptr) return Record(Name("GetVolume"), DSERR_INVALIDPARAM);
    if (!(flags & DSBCAPS_CTRLVOLUME)) return Record(Name("GetVolume"), DSERR_CONTROLUNAVAIL);
    *out = volume;
    return Record(Name("GetVolume"), DS_OK);
}

HRESULT Buffer::GetPan(LONG* out) {
    if (Gone("GetPan")) return Record(Name("GetPan"), DSERR_UNINITIALIZED);
    if (out == nullptr) return Record(Name("GetPan"), DSERR_INVALIDPARAM);
    if (!(flags & DSBCAPS_CTRLPAN)) return Record(Name("GetPan"), DSERR_CONTROLUNAVAIL);
    *out = pan;
    return Record(Name("GetPan"), DS_OK);
}

HRESULT Buffer::GetFrequency(DWORD* out) {
    if (Gone("GetFrequency")) return Record(Name("GetFrequency"), DSERR_UNINITIALIZED);
    if (out == nullptr) return Record(Name("GetFrequency"), DSERR_INVALIDPARAM);
    *out = format.nSamplesPerSec;
    return Record(Name("GetFrequency"), DS_OK);
}

// Looping is reported only while the buffer plays; a stopped looping buffer reports 0. BUFFERLOST
// stays set until Restore succeeds.
HRESULT Buffer::GetStatus(DWORD* out) {
    if (Gone("GetStatus")) return Record(Name("GetStatus"), DSERR_UNINITIALIZED);
    if (out == nullptr) return Record(Name("GetStatus"), DSERR_INVALIDPARAM);
    *out = (playing ? DSBSTATUS_PLAYING : 0) | (playing && looping ? DSBSTATUS_LOOPING : 0) |
           (lost ? DSBSTATUS_BUFFERLOST : 0);
    return Record(Name("GetStatus"), DS_OK);
}

HRESULT Buffer::Initialize(IDirectSound*, LPCDSBUFFERDESC) {
    // CreateSoundBuffer hands out buffers already initialized.
    if (Gone("Initialize")) return Record(Name("Initialize"), DSERR_UNINITIALIZED);
    return Record(Name("Initialize"), DSERR_INVALIDCALL);
}

// The outputs are zeroed once the pointers are known to be valid, so every later failure hands
// back nulls. DSBLOCK_FROMWRITECURSOR takes the play position as the offset, and
// DSBLOCK_ENTIREBUFFER takes the whole size as the count. The refusal is used only after the
// arguments pass, and Memory() allocates the sound memory on first need.
HRESULT Buffer::Lock(DWORD offset, DWORD count, LPVOID* first, DWORD* firstBytes, LPVOID* second,
                     DWORD* secondBytes, DWORD lockFlags) {
    const Call call =
        Name("Lock", {offset, count, lockFlags}) + Printf("(offset %u, %u bytes, flags %X)", offset, count, lockFlags);
    if (Gone("Lock")) return Record(call, DSERR_UNINITIALIZED);
    if (first == nullptr || firstBytes == nullptr || (second != nullptr && secondBytes == nullptr)) {
        return Record(call, DSERR_INVALIDPARAM);
    }
    *first = nullptr;
    *firstBytes = 0;
    if (second != nullptr) *second = nullptr;
    if (secondBytes != nullptr) *secondBytes = 0;
    if (lost) return Record(call, DSERR_BUFFERLOST);
    if (lockFlags & DSBLOCK_FROMWRITECURSOR) offset = BytePosition();
    if (lockFlags & DSBLOCK_ENTIREBUFFER) count = bytes;
    if (count == 0 || count > bytes || offset >= bytes) return Record(call, DSERR_INVALIDPARAM);
    // Example: bytes 1000, offset 800, count 300. The lock wraps, so the first region is 200 bytes
    // at offset 800 and the second is 100 bytes at offset 0. A caller with no second pointer is
    // refused.
    const bool wraps = count > bytes - offset;
    if (wraps && second == nullptr) return Record(call, DSERR_INVALIDPARAM);
    State& s = state();
    if (Refused(s.refuseLock)) return Record(call, DSERR_INVALIDCALL);
    uint8_t* data = Memory();
    if (data == nullptr) return Record(call, DSERR_OUTOFMEMORY);

    DWORD split = wraps ? bytes - offset : count;
    // An injected split hands the whole buffer out as two halves, each of
    // whole blocks; only a caller that can take a second region gets one.
    const DWORD half = frames / 2 * format.nBlockAlign;
    if (!wraps && offset == 0 && count == bytes && second != nullptr && half > 0 && s.splitLock != 0) {
        // Called only to count the split down; its answer is already known to be true because
        // splitLock is not 0.
        Refused(s.splitLock);
        split = half;
    }
    // Replaces any lock still held, so only the regions of this latest Lock can be unlocked.
    lock = {true, data + offset, split, nullptr, 0};
    if (split < count) {
        // When the lock wraps, the second region starts at the buffer's beginning. For an injected
        // split it follows the first half.
        lock.second = data + (wraps ? 0 : offset + split);
        lock.secondBytes = count - split;
        *second = lock.second;
        *secondBytes = lock.secondBytes;
    }
    *first = lock.first;
    *firstBytes = lock.firstBytes;
    return Record(call, DS_OK);
}

// The pointers must be the ones the last Lock handed out, and the byte counts may be smaller but
// not larger. Without a second pointer, secondBytes must be 0. Success drops the lock, so
// unlocking twice fails the second time.
HRESULT Buffer::Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) {
    const Call call =
        Name("Unlock", {firstBytes, secondBytes}) + Printf("(%u bytes, %u bytes)", firstBytes, secondBytes);
    if (Gone("Unlock")) return Record(call, DSERR_UNINITIALIZED);
    if (!lock.held || first != lock.first || firstBytes > lock.firstBytes) return Record(call, DSERR_INVALIDPARAM);
    if (second != nullptr ? second != lock.second || secondBytes > lock.secondBytes : secondBytes != 0) {
        return Record(call, DSERR_INVALIDPARAM);
    }
    lock = {};
    return Record(call, DS_OK);
}

// The arguments are written out in full only when reserved or priority is not 0. The buffer must
// not be lost, and its sound memory is allocated here if no Lock has done so yet. Play failing for
// want of memory leaves the buffer stopped.
HRESULT Buffer::Play(DWORD reserved, DWORD priority, DWORD playFlags) {
    const Call call = Name("Play", {reserved, priority, playFlags}) +
                      (reserved != 0 || priority != 0
                           ? Printf("(reserved %u, priority %u, flags %X)", reserved, priority, playFlags)
                           : Printf("(flags %X)", playFlags));
    if (Gone("Play")) return Record(call, DSERR_UNINITIALIZED);
    if (reserved != 0) return Record(call, DSERR_INVALIDPARAM);
    // A priority means something only to buffers whose voice is chosen late.
    if (priority != 0 && !(flags & DSBCAPS_LOCDEFER)) return Record(call, DSERR_INVALIDPARAM);
    if (lost) return Record(call, DSERR_BUFFERLOST);
    if (Memory() == nullptr) return Record(call, DSERR_OUTOFMEMORY);
    // On a playing buffer only the looping changes; it does not restart.
    Track::Play((playFlags & DSBPLAY_LOOPING) != 0);
    return Record(call, DS_OK);
}

HRESULT Buffer::SetCurrentPosition(DWORD newPosition) {
    const Call call = Name("SetCurrentPosition", {newPosition}) + Printf("(%u)", newPosition);
    if (Gone("SetCurrentPosition")) return Record(call, DSERR_UNINITIALIZED);
    // A position at or past the end is refused. The byte position is handed to the Track as it is.
    if (newPosition >= bytes) return Record(call, DSERR_INVALIDPARAM);
    SetPosition(newPosition);
    return Record(call, DS_OK);
}

HRESULT Buffer::SetFormat(LPCWAVEFORMATEX) {
    // Only a primary buffer's format can be set.
    if (Gone("SetFormat")) return Record(Name("SetFormat"), DSERR_UNINITIALIZED);
    return Record(Name("SetFormat"), DSERR_INVALIDCALL);
}

// The control flag is checked before the range (DSBVOLUME_MIN..DSBVOLUME_MAX). The pan and
// frequency setters below follow the same order.
HRESULT Buffer::SetVolume(LONG newVolume) {
    const Call call = Name("SetVolume", {newVolume}) + Printf("(%d)", newVolume);
    if (Gone("SetVolume")) return Record(call, DSERR_UNINITIALIZED);
    if (!(flags & DSBCAPS_CTRLVOLUME)) return Record(call, DSERR_CONTROLUNAVAIL);
    if (newVolume < DSBVOLUME_MIN || newVolume > DSBVOLUME_MAX) return Record(call, DSERR_INVALIDPARAM);
    Track::SetVolume(newVolume);
    return Record(call, DS_OK);
}

HRESULT Buffer::SetPan(LONG newPan) {
    const Call call = Name("SetPan", {newPan}) + Printf("(%d)", newPan);
    if (Gone("SetPan")) return Record(call, DSERR_UNINITIALIZED);
    if (!(flags & DSBCAPS_CTRLPAN)) return Record(call, DSERR_CONTROLUNAVAIL);
    if (newPan < DSBPAN_LEFT || newPan > DSBPAN_RIGHT) return Record(call, DSERR_INVALIDPARAM);
    Track::SetPan(newPan);
    return Record(call, DS_OK);
}

// Even a buffer with DSBCAPS_CTRLFREQUENCY is refused, and its rate never changes.
HRESULT Buffer::SetFrequency(DWORD frequency) {
    const Call call = Name("SetFrequency", {frequency}) + Printf("(%u)", frequency);
    if (Gone("SetFrequency")) return Record(call, DSERR_UNINITIALIZED);
    if (!(flags & DSBCAPS_CTRLFREQUENCY)) return Record(call, DSERR_CONTROLUNAVAIL);
    return Record(call, DSERR_UNSUPPORTED);  // buffers play at their format's rate
}

// Succeeds whether or not the buffer was playing.
HRESULT Buffer::Stop() {
    if (Gone("Stop")) return Record(Name("Stop"), DSERR_UNINITIALIZED);
    Halt();
    return Record(Name("Stop"), DS_OK);
}

// A buffer that is not lost restores at once without using up restoreFailures. While the count
// refuses, the buffer stays lost. On success the sound memory, if it was allocated, is zeroed, the
// position goes back to 0 and any held lock is dropped.
HRESULT Buffer::Restore() {
    if (Gone("Restore")) return Record(Name("Restore"), DSERR_UNINITIALIZED);
    if (!lost) return Record(Name("Restore"), DS_OK);
    if (Refused(restoreFailures)) return Record(Name("Restore"), DSERR_BUFFERLOST);
    // DirectSound keeps nothing of a lost buffer's sound.
    lost = false;
    if (memory != nullptr) std::memset(memory, 0, bytes);
    position = 0;
    lock = {};
    return Record(Name("Restore"), DS_OK);
}

}  // namespace

extern "C" {

// Arguments appear in the text only for an unusual call: the plain (0, &p, 0) is recorded as
// "DirectSoundCreate". Bad pointers are refused before a non-default device. Neither of these uses
// up the refusal, which is checked only for a valid request.
HRESULT WINAPI DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* directSound, IUnknown* outer) {
    Call call = Named(TwSoundObject::None, 0, M::DirectSoundCreate, {});
    if (device != nullptr || directSound == nullptr || outer != nullptr) {
        call.text += "(";
        call.text += device != nullptr ? "device" : "default device";
        if (directSound == nullptr) call.text += ", no result pointer";
        if (outer != nullptr) call.text += ", outer";
        call.text += ")";
    }
    if (directSound != nullptr) *directSound = nullptr;
    if (directSound == nullptr || outer != nullptr) return Record(call, DSERR_INVALIDPARAM);
    // Only the default device exists.
    if (device != nullptr) return Record(call, DSERR_NODRIVER);
    State& s = state();
    if (Refused(s.refuseCreate)) return Record(call, DSERR_NODRIVER);
    // Ids follow the device vector's size, the same way buffer ids do, and are never reused before
    // reset.
    const auto id = static_cast<uint32_t>(s.devices.size() + 1);
    Device* made = new (std::nothrow) Device(id);
    if (made == nullptr) return Record(call, DSERR_OUTOFMEMORY);
    s.devices.emplace_back(made);
    *directSound = made;
    return Record(call, DS_OK, id);
}

void TwSoundSetOutputRate(uint32_t framesPerSecond) { state().mix.SetOutputRate(framesPerSecond); }

uint32_t TwSoundOutputRate(void) { return state().mix.outputRate(); }

void TwSoundMix(int16_t* out, size_t frames) { state().mix.Run(out, frames); }

// Each setter replaces its counter outright, so setting 0 ends any refusal still pending, a
// negative one included.
void TwSoundRefuseCreate(int count) { state().refuseCreate = count; }
void TwSoundRefuseCooperativeLevel(int count) { state().refuseCooperativeLevel = count; }
void TwSoundRefuseProbeBuffer(int count) { state().refuseProbeBuffer = count; }
void TwSoundRefuseFormat(int count) { state().refuseFormat = count; }
void TwSoundRefuseLock(int count) { state().refuseLock = count; }
void TwSoundSplitLock(int count) { state().splitLock = count; }
void TwSoundLimitBufferMemory(DWORD bytes) { state().bufferMemoryLimit = bytes; }

// Id 0 and ids past the last buffer are unknown. The buffer stops before it is marked lost. A
// later call replaces any restore count left from an earlier loss.
BOOL TwSoundLoseBuffer(uint32_t id, int restoreFailures) {
    State& s = state();
    if (id == 0 || id > s.buffers.size()) return FALSE;
    Buffer& b = *s.buffers[id - 1];
    if (b.released || b.dead) return FALSE;
    b.Halt();
    b.lost = true;
    b.restoreFailures = restoreFailures;
    return TRUE;
}

namespace {

// Released buffers and dead ones (whose device was released) both count as gone.
bool Live(const Buffer& b) { return !b.released && !b.dead; }

}  // namespace

// The mixer keeps the track list, so the listing and the live count both come from it.
size_t TwSoundListBuffers(TwSoundBufferInfo* buffers, size_t capacity) { return state().mix.List(buffers, capacity); }

BOOL TwSoundGetBuffer(uint32_t id, TwSoundBufferInfo* info) { return state().mix.Get(id, info); }

// Memory() allocates the sound on first need, so asking for the bytes of a buffer never locked or
// played allocates them. If that fails, the answer is 0.
const uint8_t* TwSoundBufferBytes(uint32_t id) {
    State& s = state();
    if (id == 0 || id > s.buffers.size() || !Live(*s.buffers[id - 1])) return nullptr;
    return s.buffers[id - 1]->Memory();
}

// Counts devices not released. A released device stays in the vector until reset.
size_t TwSoundLiveDevices(void) {
    const auto& devices = state().devices;
    return std::count_if(devices.begin(), devices.end(), [](const auto& d) { return !d->released; });
}

// A listing with no room returns only the total, which is the number of live buffers.
size_t TwSoundLiveBuffers(void) { return TwSoundListBuffers(nullptr, 0); }

size_t TwSoundFaultCount(void) { return state().log.FaultCount(); }

const char* TwSoundFault(size_t index) { return state().log.Fault(index); }

size_t TwSoundCallCount(void) { return state().calls.size(); }

// Returns a pointer into the deque's string, valid until TwSoundClearCalls or TwSoundReset.
const char* TwSoundCall(size_t index) {
    const auto& calls = state().calls;
    return index < calls.size() ? calls[index].c_str() : nullptr;
}

BOOL TwSoundGetCall(size_t index, TwSoundCallRecord* record) { return state().log.Get(index, record); }

const char* TwSoundMethodName(TwSoundMethod method) { return MethodName(method); }

void TwSoundWatchCalls(TwSoundCallWatcher watcher, void* context) { state().log.Watch(watcher, context); }

// Drops the texts and the log's records together, so that indexes of the two keep matching.
// Pointers from earlier TwSoundCall calls are no longer valid.
void TwSoundClearCalls(void) {
    state().calls.clear();
    state().log.Clear();
}

// Replacing the State destroys every device and buffer it owns, together with the log (and so its
// watcher) and the mixer. Every refusal counter and the memory limit go back to 0. Any pointer a
// module still holds afterwards refers to freed memory, so reset only when the module no longer
// holds any.
void TwSoundReset(void) { state() = State{}; }

}  // extern "C"
