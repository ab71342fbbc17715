// The machine's DirectSound as the module gets it in twsim.exe
// (control_sound.h's host functions for the Windows build).
//
// The module's import of DirectSoundCreate (ordinal 1 of dsound.dll) points
// at RecordingDirectSoundCreate, which makes the real device and hands the
// module a recording wrapper of it; every device and buffer the module gets
// is such a wrapper. Each call goes to the real object and is recorded with
// the real result, as the native stand-in records its own calls
// (call_records.h: the same methods, numbers and object numbering), so that
// the host's observer sees the same on both builds.
//
// Beside each real buffer the wrapper keeps a track (sound_tracks.h): what
// the module wrote into the buffer, copied as it unlocks it, and every play,
// stop, position, volume, pan and frequency call that succeeded. The host
// mixes the tracks by its own clock into the sound it keeps (sound.wav),
// by the rules of the Linux build's mixer, while the machine's sound device
// plays the real buffers.
//
// Silent (SetSilent): every real buffer with volume control is held at
// DSBVOLUME_MIN, so the device plays nothing; the module's volume goes to
// the track, and GetVolume gives it back. The module makes no buffer it
// plays without volume control.
//
// A call on a wrapper already released, or on a buffer whose device was
// released (DirectSound releases a device's buffers with it), is recorded as
// a fault and answered DSERR_UNINITIALIZED (0 from AddRef and Release)
// without touching the real object, which is gone. Wrappers stay, their
// sound memory freed, until TwSoundReset; a real object the module never
// released is never released by the host either, so that a leak shows.
//
// Everything runs on the simulation thread, as the module's calls do.
#include <control_sound.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "sound_calls.h"
#include "sound_tracks.h"

namespace {

using M = TwSoundMethod;
using CreateProc = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

struct Device;
struct Buffer;

struct State {
    std::vector<std::unique_ptr<Device>> devices;  // id - 1; kept until reset
    std::vector<std::unique_ptr<Buffer>> buffers;  // kept until reset
    twsound::Mix mix;                              // the buffers' tracks, by number
    twsound::CallLog log;
    bool silent = false;
};

State& state() {
    static State s;
    return s;
}

HRESULT Keep(const TwSoundCallRecord& record, HRESULT result, uint32_t made = 0) {
    return state().log.Keep(record, result, made);
}

ULONG KeepCount(const TwSoundCallRecord& record, ULONG count) {
    Keep(record, static_cast<HRESULT>(count));
    return count;
}

// The real DirectSoundCreate: dsound.dll is loaded when the module first
// asks for a device (twsim.exe itself imports only what every Windows has).
CreateProc RealCreate() {
    static CreateProc create = [] {
        const HMODULE dsound = LoadLibraryA("dsound.dll");
        return dsound == nullptr ? nullptr
                                 : reinterpret_cast<CreateProc>(
                                       reinterpret_cast<void*>(GetProcAddress(dsound, "DirectSoundCreate")));
    }();
    return create;
}

Buffer* Wrap(Device& device, IDirectSoundBuffer* real, const DSBUFFERDESC& desc, const Buffer* copyOf = nullptr);

// What a device's and a buffer's wrapper share: a call goes to the real
// object, unless the wrapper is gone, and is recorded either way.
template <class Interface, class Self, TwSoundObject Kind>
struct Recording : Interface {
    Self& self() { return static_cast<Self&>(*this); }
    TwSoundCallRecord Call(M method, std::initializer_list<int64_t> arguments = {}) {
        return twsound::CallRecord(Kind, self().id, method, arguments);
    }
    // The real object's answer to `call`, or DSERR_UNINITIALIZED when the
    // wrapper is gone (a fault), recorded.
    template <class Forward>
    HRESULT Forwarded(const TwSoundCallRecord& call, Forward forward) {
        if (self().Gone(call.method)) return Keep(call, DSERR_UNINITIALIZED);
        return Keep(call, forward());
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Forwarded(Call(M::QueryInterface), [&] { return self().real->QueryInterface(iid, object); });
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        if (self().Gone(M::AddRef)) return KeepCount(Call(M::AddRef), 0);
        return KeepCount(Call(M::AddRef), self().real->AddRef());
    }
};

struct Device final : Recording<IDirectSound, Device, TwSoundObject::Device> {
    uint32_t id;
    IDirectSound* real;
    bool released = false;

    Device(uint32_t id, IDirectSound* real) : id(id), real(real) {}

    bool Gone(M method) const {
        if (!released) return false;
        state().log.DeviceGone(id, method);
        return true;
    }

    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer,
                                                IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override {
        return Forwarded(Call(M::GetCaps), [&] { return real->GetCaps(caps); });
    }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPLPDIRECTSOUNDBUFFER duplicate) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override {
        return Forwarded(Call(M::SetCooperativeLevel, {level}), [&] { return real->SetCooperativeLevel(window, level); });
    }
    HRESULT STDMETHODCALLTYPE Compact() override {
        return Forwarded(Call(M::Compact), [&] { return real->Compact(); });
    }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override {
        return Forwarded(Call(M::GetSpeakerConfig), [&] { return real->GetSpeakerConfig(config); });
    }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override {
        return Forwarded(Call(M::SetSpeakerConfig, {config}), [&] { return real->SetSpeakerConfig(config); });
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID guid) override {
        return Forwarded(Call(M::Initialize), [&] { return real->Initialize(guid); });
    }
};

// The regions the real Lock handed out, and where they lie in the buffer.
struct LockState {
    bool held = false;
    DWORD offset = 0;
    void* first = nullptr;
    DWORD firstBytes = 0;
    void* second = nullptr;
    DWORD secondBytes = 0;
};

struct Buffer final : Recording<IDirectSoundBuffer, Buffer, TwSoundObject::Buffer>, twsound::Track {
    Device* device;
    IDirectSoundBuffer* real;
    LockState lock;

    Buffer(uint32_t id, Device* device, IDirectSoundBuffer* real, const DSBUFFERDESC& desc, soundformat::SampleKind kind)
        : Track(state().mix, id, device->id, desc, kind), device(device), real(real) {}

    bool Gone(M method) const {
        if (!released && !dead) return false;
        state().log.BufferGone(id, method, released, device->id);
        return true;
    }
    bool Silenced() const { return state().silent && (flags & DSBCAPS_CTRLVOLUME) != 0; }
    // What the module wrote into a region, into the track, before the real
    // buffer takes the region back.
    void Copy(const void* region, DWORD regionBytes, DWORD at) {
        if (region == nullptr || regionBytes == 0 || at >= bytes) return;
        uint8_t* memory = Memory();
        if (memory != nullptr) std::memcpy(memory + at, region, std::min(regionBytes, bytes - at));
    }
    // Gone for good: its track falls silent, its memory is freed.
    void Retire() {
        Track::Retire();
        lock = {};
    }

    ULONG STDMETHODCALLTYPE Release() override {
        if (Gone(M::Release)) return KeepCount(Call(M::Release), 0);
        const ULONG count = real->Release();
        if (count == 0) {
            released = true;
            Retire();
        }
        return KeepCount(Call(M::Release), count);
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override {
        return Forwarded(Call(M::GetCaps), [&] { return real->GetCaps(caps); });
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        return Forwarded(Call(M::GetCurrentPosition), [&] { return real->GetCurrentPosition(play, write); });
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX out, DWORD size, LPDWORD written) override {
        return Forwarded(Call(M::GetFormat, {size}), [&] { return real->GetFormat(out, size, written); });
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG out) override {
        return Forwarded(Call(M::GetVolume), [&] {
            const HRESULT result = real->GetVolume(out);
            if (SUCCEEDED(result) && out != nullptr && Silenced()) *out = volume;
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG out) override {
        return Forwarded(Call(M::GetPan), [&] { return real->GetPan(out); });
    }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD out) override {
        return Forwarded(Call(M::GetFrequency), [&] { return real->GetFrequency(out); });
    }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD out) override {
        return Forwarded(Call(M::GetStatus), [&] {
            const HRESULT result = real->GetStatus(out);
            // A lost buffer has stopped, and its sound is gone until it is
            // restored and filled again.
            if (SUCCEEDED(result) && out != nullptr && (*out & DSBSTATUS_BUFFERLOST) != 0 && !lost) {
                lost = true;
                Halt();
            }
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND directSound, LPCDSBUFFERDESC desc) override {
        // The real buffer is told of the real device, not of its wrapper.
        IDirectSound* inner = directSound == device ? device->real : directSound;
        return Forwarded(Call(M::Initialize), [&] { return real->Initialize(inner, desc); });
    }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD count, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                                   LPDWORD secondBytes, DWORD lockFlags) override {
        return Forwarded(Call(M::Lock, {offset, count, lockFlags}), [&] {
            // Where the regions lie in the buffer, for the copy at Unlock.
            DWORD at = offset;
            if (lockFlags & DSBLOCK_ENTIREBUFFER) at = 0;
            if (lockFlags & DSBLOCK_FROMWRITECURSOR) {
                DWORD playCursor = 0;
                if (FAILED(real->GetCurrentPosition(&playCursor, &at))) at = 0;
            }
            const HRESULT result = real->Lock(offset, count, first, firstBytes, second, secondBytes, lockFlags);
            if (SUCCEEDED(result) && first != nullptr && firstBytes != nullptr) {
                lock = {true, at, *first, *firstBytes, second != nullptr ? *second : nullptr,
                        second != nullptr && secondBytes != nullptr ? *secondBytes : 0};
            }
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD playFlags) override {
        return Forwarded(Call(M::Play, {reserved, priority, playFlags}), [&] {
            const HRESULT result = real->Play(reserved, priority, playFlags);
            if (SUCCEEDED(result)) {
                Memory();  // nothing written yet plays as silence
                Track::Play((playFlags & DSBPLAY_LOOPING) != 0);
            }
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override {
        return Forwarded(Call(M::SetCurrentPosition, {position}), [&] {
            const HRESULT result = real->SetCurrentPosition(position);
            if (SUCCEEDED(result)) SetPosition(position);
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX newFormat) override {
        return Forwarded(Call(M::SetFormat), [&] { return real->SetFormat(newFormat); });
    }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG newVolume) override {
        return Forwarded(Call(M::SetVolume, {newVolume}), [&] {
            // Held silent, the real buffer is told the lowest volume; a
            // volume DirectSound refuses is refused all the same.
            const bool hold = Silenced() && newVolume >= DSBVOLUME_MIN && newVolume <= DSBVOLUME_MAX;
            const HRESULT result = real->SetVolume(hold ? DSBVOLUME_MIN : newVolume);
            if (SUCCEEDED(result)) Track::SetVolume(newVolume);
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE SetPan(LONG newPan) override {
        return Forwarded(Call(M::SetPan, {newPan}), [&] {
            const HRESULT result = real->SetPan(newPan);
            if (SUCCEEDED(result)) Track::SetPan(newPan);
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override {
        return Forwarded(Call(M::SetFrequency, {frequency}), [&] {
            const HRESULT result = real->SetFrequency(frequency);
            // 0 goes back to the format's own rate, which the track keeps.
            if (SUCCEEDED(result) && frequency != 0) format.nSamplesPerSec = frequency;
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        return Forwarded(Call(M::Stop), [&] {
            const HRESULT result = real->Stop();
            if (SUCCEEDED(result)) Halt();
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override {
        return Forwarded(Call(M::Unlock, {firstBytes, secondBytes}), [&] {
            if (lock.held && first == lock.first) {
                Copy(first, std::min(firstBytes, lock.firstBytes), lock.offset);
                if (second != nullptr && second == lock.second && bytes != 0) {
                    Copy(second, std::min(secondBytes, lock.secondBytes), (lock.offset + lock.firstBytes) % bytes);
                }
            }
            const HRESULT result = real->Unlock(first, firstBytes, second, secondBytes);
            if (SUCCEEDED(result)) lock = {};
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE Restore() override {
        return Forwarded(Call(M::Restore), [&] {
            const HRESULT result = real->Restore();
            // DirectSound keeps nothing of a lost buffer's sound.
            if (SUCCEEDED(result) && lost) {
                lost = false;
                if (memory != nullptr) std::memset(memory, 0, bytes);
                position = 0;
            }
            return result;
        });
    }
};

ULONG STDMETHODCALLTYPE Device::Release() {
    if (Gone(M::Release)) return KeepCount(Call(M::Release), 0);
    const ULONG count = real->Release();
    if (count == 0) {
        released = true;
        // Its buffers go with it, whatever their own counts.
        for (const auto& buffer : state().buffers) {
            if (buffer->device == this && !buffer->released && !buffer->dead) {
                buffer->dead = true;
                buffer->Retire();
            }
        }
    }
    return KeepCount(Call(M::Release), count);
}

// A wrapper of a real buffer, with its track; a copy's track starts with the
// copied buffer's sound.
Buffer* Wrap(Device& device, IDirectSoundBuffer* real, const DSBUFFERDESC& desc, const Buffer* copyOf) {
    State& s = state();
    // A primary buffer has no format of its own: its track never sounds.
    WAVEFORMATEX none{};
    DSBUFFERDESC described = desc;
    if (described.lpwfxFormat == nullptr) described.lpwfxFormat = &none;
    // A format the mixer cannot decode gets a track all the same, which
    // lets the time pass without a sound.
    const soundformat::SampleKind kind = soundformat::Judge(described.lpwfxFormat, described.dwBufferBytes).kind;
    auto* buffer = new (std::nothrow) Buffer(s.mix.NextId(), &device, real, described, kind);
    if (buffer == nullptr) return nullptr;
    s.buffers.emplace_back(buffer);
    s.mix.Add(buffer);
    if (copyOf != nullptr && copyOf->memory != nullptr && buffer->Memory() != nullptr) {
        std::memcpy(buffer->memory, copyOf->memory, std::min(buffer->bytes, copyOf->bytes));
    }
    if (buffer->Silenced()) real->SetVolume(DSBVOLUME_MIN);
    return buffer;
}

HRESULT STDMETHODCALLTYPE Device::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer, IUnknown* outer) {
    TwSoundCallRecord call = Call(M::CreateSoundBuffer);
    twsound::Described(call, desc);
    if (Gone(M::CreateSoundBuffer)) {
        if (buffer != nullptr) *buffer = nullptr;
        return Keep(call, DSERR_UNINITIALIZED);
    }
    IDirectSoundBuffer* made = nullptr;
    const HRESULT result = real->CreateSoundBuffer(desc, buffer != nullptr ? &made : nullptr, outer);
    if (buffer != nullptr) *buffer = nullptr;
    if (FAILED(result) || made == nullptr) return Keep(call, result);
    Buffer* wrapper = Wrap(*this, made, *desc);
    if (wrapper == nullptr) {
        made->Release();
        return Keep(call, DSERR_OUTOFMEMORY);
    }
    *buffer = wrapper;
    return Keep(call, result, wrapper->id);
}

HRESULT STDMETHODCALLTYPE Device::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPLPDIRECTSOUNDBUFFER duplicate) {
    if (Gone(M::DuplicateSoundBuffer)) {
        if (duplicate != nullptr) *duplicate = nullptr;
        return Keep(Call(M::DuplicateSoundBuffer), DSERR_UNINITIALIZED);
    }
    // The module hands over a wrapper of this host's; anything else goes as it is.
    const auto& buffers = state().buffers;
    const auto found = std::find_if(buffers.begin(), buffers.end(), [&](const auto& b) { return b.get() == original; });
    const Buffer* of = found != buffers.end() && !(*found)->released && !(*found)->dead ? found->get() : nullptr;
    IDirectSoundBuffer* made = nullptr;
    const HRESULT result =
        real->DuplicateSoundBuffer(of != nullptr ? of->real : original, duplicate != nullptr ? &made : nullptr);
    if (duplicate != nullptr) *duplicate = nullptr;
    if (FAILED(result) || made == nullptr) return Keep(Call(M::DuplicateSoundBuffer), result);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    WAVEFORMATEX format{};
    if (of != nullptr) {
        desc.dwFlags = of->flags;
        desc.dwBufferBytes = of->bytes;
        format = of->format;
        desc.lpwfxFormat = &format;
    }
    Buffer* wrapper = Wrap(*this, made, desc, of);
    if (wrapper == nullptr) {
        made->Release();
        return Keep(Call(M::DuplicateSoundBuffer), DSERR_OUTOFMEMORY);
    }
    *duplicate = wrapper;
    return Keep(Call(M::DuplicateSoundBuffer), result, wrapper->id);
}

}  // namespace

namespace win32backend {

HRESULT WINAPI RecordingDirectSoundCreate(LPCGUID guid, LPDIRECTSOUND* directSound, LPUNKNOWN outer) {
    const TwSoundCallRecord call = twsound::CallRecord(TwSoundObject::None, 0, M::DirectSoundCreate);
    const CreateProc create = RealCreate();
    if (directSound != nullptr) *directSound = nullptr;
    // No DirectSound on this machine: as a machine without a sound driver answers.
    if (create == nullptr) return Keep(call, DSERR_NODRIVER);
    IDirectSound* made = nullptr;
    const HRESULT result = create(guid, directSound != nullptr ? &made : nullptr, outer);
    if (FAILED(result) || made == nullptr) return Keep(call, result);
    State& s = state();
    auto* device = new (std::nothrow) Device(static_cast<uint32_t>(s.devices.size() + 1), made);
    if (device == nullptr) {
        made->Release();
        return Keep(call, DSERR_OUTOFMEMORY);
    }
    s.devices.emplace_back(device);
    *directSound = device;
    return Keep(call, result, device->id);
}

void SetSilent(bool silent) { state().silent = silent; }

}  // namespace win32backend

extern "C" {

void TwSoundSetOutputRate(uint32_t framesPerSecond) { state().mix.SetOutputRate(framesPerSecond); }
uint32_t TwSoundOutputRate(void) { return state().mix.outputRate(); }
void TwSoundMix(int16_t* out, size_t frames) { state().mix.Run(out, frames); }

size_t TwSoundListBuffers(TwSoundBufferInfo* buffers, size_t capacity) { return state().mix.List(buffers, capacity); }
BOOL TwSoundGetBuffer(uint32_t id, TwSoundBufferInfo* info) { return state().mix.Get(id, info); }

size_t TwSoundLiveDevices(void) {
    const auto& devices = state().devices;
    return static_cast<size_t>(std::count_if(devices.begin(), devices.end(), [](const auto& d) { return !d->released; }));
}
size_t TwSoundLiveBuffers(void) { return TwSoundListBuffers(nullptr, 0); }

size_t TwSoundFaultCount(void) { return state().log.FaultCount(); }
const char* TwSoundFault(size_t index) { return state().log.Fault(index); }
BOOL TwSoundGetCall(size_t index, TwSoundCallRecord* record) { return state().log.Get(index, record); }
const char* TwSoundMethodName(TwSoundMethod method) { return twsound::MethodName(method); }
void TwSoundWatchCalls(TwSoundCallWatcher watcher, void* context) { state().log.Watch(watcher, context); }
void TwSoundClearCalls(void) { state().log.Clear(); }

void TwSoundReset(void) {
    State& s = state();
    const bool silent = s.silent;
    s.mix.Clear();
    s.buffers.clear();
    s.devices.clear();
    s.log = twsound::CallLog();
    s.silent = silent;  // a setting of the program's, not of one session
}

}  // extern "C"
