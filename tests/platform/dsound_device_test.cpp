// The DirectSound stand-in's device: creating it, the cooperative level,
// which buffers it makes and refuses, the refusals the host injects, what
// releasing does to it and its buffers, and the call record.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "sound_fixture.h"

namespace sound_test {
namespace {

using DirectSoundDevice = SoundTest;

TEST_F(DirectSoundDevice, CreateChecksItsArgumentsAndNumbersDevices) {
    // A non-null sentinel, so each refused create is seen to set the result to null.
    IDirectSound* second = reinterpret_cast<IDirectSound*>(1);
    GUID someDevice{};
    // A device GUID pointer is refused with DSERR_NODRIVER, and the result is cleared.
    EXPECT_EQ(DirectSoundCreate(&someDevice, &second, nullptr), DSERR_NODRIVER) << "only the default device";
    EXPECT_EQ(second, nullptr);
    // With no result pointer the call is refused with DSERR_INVALIDPARAM.
    EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    second = reinterpret_cast<IDirectSound*>(1);
    // An outer object for aggregation is refused.
    EXPECT_EQ(DirectSoundCreate(nullptr, &second, reinterpret_cast<IUnknown*>(device)), DSERR_INVALIDPARAM);
    EXPECT_EQ(second, nullptr);
    // None of the refused creates made a device; the fixture's is still the only one.
    EXPECT_EQ(TwSoundLiveDevices(), 1u);

    ASSERT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DS_OK);
    EXPECT_NE(second, device);
    EXPECT_EQ(TwSoundLiveDevices(), 2u);
    // The new device is numbered 2, after the fixture's, and the call record says so.
    EXPECT_EQ(Calls().back(), "DirectSoundCreate -> 0, device 2");
    // Releasing its only reference destroys it, bringing the count back to 1.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(TwSoundLiveDevices(), 1u);
}

TEST_F(DirectSoundDevice, CooperativeLevelNeedsARegisteredWindow) {
    // A window registered with the platform layer is one the cooperative level accepts.
    HWND other = TwPlatformRegisterWindow("Other");
    EXPECT_EQ(device->SetCooperativeLevel(other, DSSCL_NORMAL), DS_OK);
    // No "FS98MAIN" window: FindWindowA gives 0.
    TwPlatformUnregisterWindow(window);
    // FindWindowA gives 0 here, and a null window is refused.
    EXPECT_EQ(device->SetCooperativeLevel(FindWindowA("FS98MAIN", nullptr), DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    // The fixture's window was just unregistered, so it is refused too.
    EXPECT_EQ(device->SetCooperativeLevel(window, DSSCL_PRIORITY), DSERR_INVALIDPARAM) << "window gone";
    // Levels 0 and 5 are refused, while the same window took DSSCL_NORMAL above.
    EXPECT_EQ(device->SetCooperativeLevel(other, 0), DSERR_INVALIDPARAM) << "no such level";
    EXPECT_EQ(device->SetCooperativeLevel(other, 5), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundDevice, ReferenceCountsAndInterfaces) {
    // The fixture holds the device's one reference, so AddRef gives 2.
    EXPECT_EQ(device->AddRef(), 2u);
    EXPECT_EQ(device->Release(), 1u);
    void* object = this;
    // An unknown interface id is refused and the out pointer is set to null over the sentinel.
    EXPECT_EQ(device->QueryInterface(GUID{}, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(device->GetCaps(nullptr), DSERR_UNSUPPORTED);
    // A device made by DirectSoundCreate already counts as initialized.
    EXPECT_EQ(device->Initialize(nullptr), DSERR_INVALIDCALL) << "already initialized";
    EXPECT_EQ(device->Compact(), DS_OK);
    DWORD speakers = 0;
    EXPECT_EQ(device->GetSpeakerConfig(&speakers), DS_OK);
    EXPECT_EQ(speakers, 4u) << "stereo";

    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 22050), 100);
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->QueryInterface(GUID{}, &object), E_NOINTERFACE);
    EXPECT_EQ(buffer->Release(), 0u);
    // Releasing the fixture's last reference destroys the device, leaving none live.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(TwSoundLiveDevices(), 0u);
}

// CreateSoundBuffer's checks, in the order DirectSound makes them.
struct CreateCase {
    const char* name;
    // Turns the valid default description and format into the case's.
    std::function<void(DSBUFFERDESC&, WAVEFORMATEX&)> change;
    HRESULT expected;
};

TEST_F(DirectSoundDevice, CreateSoundBufferValidation) {
    // The valid cases first, then each refusal with the result it must give.
    const std::vector<CreateCase> cases = {
        {"a valid buffer", [](auto&, auto&) {}, DS_OK},
        {"smallest size", [](auto& d, auto&) { d.dwBufferBytes = DSBSIZE_MIN; }, DS_OK},
        {"largest size", [](auto& d, auto&) { d.dwBufferBytes = DSBSIZE_MAX; }, DS_OK},
        {"size not whole blocks", [](auto& d, auto&) { d.dwBufferBytes = 4003; }, DS_OK},
        {"8-bit stereo at the lowest rate",
         [](auto&, auto& f) { f = Pcm(8, 2, DSBFREQUENCY_MIN); }, DS_OK},
        {"16-bit mono at the highest rate",
         [](auto&, auto& f) { f = Pcm(16, 1, DSBFREQUENCY_MAX); }, DS_OK},
        {"dwSize too small", [](auto& d, auto&) { d.dwSize = sizeof(DSBUFFERDESC) - 16; }, DSERR_INVALIDPARAM},
        {"dwSize 0", [](auto& d, auto&) { d.dwSize = 0; }, DSERR_INVALIDPARAM},
        {"primary buffer", [](auto& d, auto&) { d.dwFlags |= DSBCAPS_PRIMARYBUFFER; }, DSERR_UNSUPPORTED},
        {"no format", [](auto& d, auto&) { d.lpwfxFormat = nullptr; }, DSERR_INVALIDPARAM},
        // Which formats it takes is the format table's (tests/cases/format_cases.h).
        {"compressed", [](auto&, auto& f) { f.wFormatTag = 0x11; }, DSERR_UNSUPPORTED},
        {"size below the smallest", [](auto& d, auto&) { d.dwBufferBytes = DSBSIZE_MIN - 1; }, DSERR_INVALIDPARAM},
        {"size 0", [](auto& d, auto&) { d.dwBufferBytes = 0; }, DSERR_INVALIDPARAM},
        {"size above the largest", [](auto& d, auto&) { d.dwBufferBytes = DSBSIZE_MAX + 1; }, DSERR_INVALIDPARAM},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same valid buffer: 16-bit stereo at 44100, 8000 bytes, with
        // the fixture's kControls flags.
        WAVEFORMATEX format = Pcm(16, 2, 44100);
        DSBUFFERDESC desc = Desc(kControls, 8000, &format);
        c.change(desc, format);
        // A sentinel, so a failure is seen to set the result to null.
        auto* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected);
        if (c.expected == DS_OK) {
            ASSERT_NE(buffer, nullptr);
            // Each accepted buffer is released at once, which lets the final live count be checked
            // as 0.
            EXPECT_EQ(buffer->Release(), 0u);
        } else {
            EXPECT_EQ(buffer, nullptr) << "set to 0 on failure";
        }
    }
    WAVEFORMATEX format = Pcm(16, 2, 44100);
    DSBUFFERDESC desc = Desc(0, 8000, &format);
    IDirectSoundBuffer* buffer = nullptr;
    // A null description, a null result pointer and an outer object are each refused.
    EXPECT_EQ(device->CreateSoundBuffer(nullptr, &buffer, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(device->CreateSoundBuffer(&desc, nullptr, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, reinterpret_cast<IUnknown*>(device)), DSERR_INVALIDPARAM);
    // Every accepted buffer was released and no refused one was left behind.
    EXPECT_EQ(TwSoundLiveBuffers(), 0u);
}

TEST_F(DirectSoundDevice, BufferStartsSilentAndReportsItsFormat) {
    WAVEFORMATEX format = Pcm(8, 2, 22050);
    format.cbSize = 7;  // no extra bytes follow a PCM format: kept as 0
    // 4003 bytes is not a whole number of the 2-byte blocks of 8-bit stereo, yet it is accepted
    // and kept as asked.
    DSBUFFERDESC desc = Desc(DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC, 4003, &format);
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);

    const uint8_t* bytes = TwSoundBufferBytes(1);
    ASSERT_NE(bytes, nullptr);
    // A new buffer's memory starts all zeros.
    EXPECT_EQ(std::count(bytes, bytes + 4003, 0), 4003);

    WAVEFORMATEX got{};
    DWORD written = 0;
    // A null format pointer only reports the size needed.
    EXPECT_EQ(buffer->GetFormat(nullptr, 0, &written), DS_OK);
    EXPECT_EQ(written, sizeof(WAVEFORMATEX));
    // Room one byte short of a WAVEFORMATEX is refused.
    EXPECT_EQ(buffer->GetFormat(&got, sizeof got - 1, &written), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->GetFormat(&got, sizeof got, &written), DS_OK);
    // The copy has cbSize 0, so the asked format's cbSize is cleared before the whole struct is
    // compared.
    format.cbSize = 0;
    EXPECT_EQ(std::memcmp(&got, &format, sizeof got), 0);
    DWORD rate = 0;
    EXPECT_EQ(buffer->GetFrequency(&rate), DS_OK);
    EXPECT_EQ(rate, 22050u);

    DSBCAPS caps{};
    // GetCaps needs dwSize set first.
    EXPECT_EQ(buffer->GetCaps(&caps), DSERR_INVALIDPARAM) << "dwSize not set";
    caps.dwSize = sizeof caps;
    EXPECT_EQ(buffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, 4003u);
    // The caps add DSBCAPS_LOCSOFTWARE to the flags asked for, while the buffer record below keeps
    // only those asked.
    EXPECT_EQ(caps.dwFlags, DWORD{DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE});

    // The format of a made buffer cannot be changed.
    EXPECT_EQ(buffer->SetFormat(&format), DSERR_INVALIDCALL);
    // The description asked for no frequency control, so SetFrequency is refused with
    // DSERR_CONTROLUNAVAIL.
    EXPECT_EQ(buffer->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
    // A made buffer cannot be initialized again.
    EXPECT_EQ(buffer->Initialize(device, &desc), DSERR_INVALIDCALL);

    TwSoundBufferInfo info = InfoOf(1);
    // deviceId names the fixture's device, numbered 1.
    EXPECT_EQ(info.deviceId, 1u);
    EXPECT_EQ(info.bytes, 4003u);
    EXPECT_EQ(info.flags, DWORD{DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC});
    EXPECT_EQ(info.format.nSamplesPerSec, 22050u);
    EXPECT_FALSE(info.playing);
}

// Resident memory of this process in bytes.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    // statm's first field is the total size in pages and its second the resident pages.
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(DirectSoundDevice, ProbeBufferOfTheLargestSizeTakesNoMemory) {
    const size_t before = ResidentBytes();
    WAVEFORMATEX format = Pcm(16, 2, 44100);
    DSBUFFERDESC desc = Desc(0, DSBSIZE_MAX, &format);
    IDirectSoundBuffer* probe = nullptr;
    // The largest size is accepted.
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &probe, nullptr), DS_OK);
    EXPECT_EQ(probe->Release(), 0u);
    // Making and releasing it grows resident memory by less than 16 MiB, far below its size.
    EXPECT_LT(ResidentBytes(), before + 16 * 1024 * 1024);
}

// Each refusal: the call it makes fail, and how.
struct Refusal {
    const char* name;
    // Arms the refusal for the given number of calls; the tests below pass 2, -1 and 0.
    void (*refuse)(int count);
    HRESULT expected;
};

class Refusals : public SoundTest, public ::testing::WithParamInterface<Refusal> {
protected:
    // Makes the refused call once; true when it succeeded.
    HRESULT Attempt() {
        // The case name picks the call to make; a name matching none of the checks falls through
        // to the Lock.
        const std::string name = GetParam().name;
        if (name == "Create") {
            IDirectSound* other = nullptr;
            const HRESULT hr = DirectSoundCreate(nullptr, &other, nullptr);
            // A created device is released, so each attempt starts with only the fixture's device
            // live.
            if (other != nullptr) other->Release();
            return hr;
        }
        if (name == "CooperativeLevel") return device->SetCooperativeLevel(window, DSSCL_PRIORITY);
        if (name == "ProbeBuffer" || name == "Format") {
            WAVEFORMATEX format = Pcm(16, 1, 44100);
            // ProbeBuffer makes a buffer of the largest size; Format makes an ordinary 1000-byte
            // one.
            DSBUFFERDESC desc = Desc(0, name == "ProbeBuffer" ? DSBSIZE_MAX : 1000, &format);
            IDirectSoundBuffer* buffer = nullptr;
            const HRESULT hr = device->CreateSoundBuffer(&desc, &buffer, nullptr);
            if (buffer != nullptr) buffer->Release();
            return hr;
        }
        // The Lock case makes its buffer on the first attempt and reuses it in later ones.
        if (buffer == nullptr) buffer = Make(Pcm(16, 1, 44100), 500);
        void* p1 = nullptr;
        DWORD n1 = 0;
        const HRESULT hr = buffer->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0);
        // Unlocking after a granted lock keeps the next attempt from replacing an open lock.
        if (hr == DS_OK) buffer->Unlock(p1, n1, nullptr, 0);
        return hr;
    }
    // Null until the first Lock attempt.
    IDirectSoundBuffer* buffer = nullptr;
};

TEST_P(Refusals, CountedRefusalFailsThatManyCallsThenStops) {
    // Two refusals, then the call works again.
    GetParam().refuse(2);
    EXPECT_EQ(Attempt(), GetParam().expected);
    EXPECT_EQ(Attempt(), GetParam().expected);
    EXPECT_EQ(Attempt(), DS_OK);
    EXPECT_EQ(Attempt(), DS_OK);
}

TEST_P(Refusals, NegativeCountRefusesUntilSetToZero) {
    // -1 refuses without end until the count is set to 0.
    GetParam().refuse(-1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Attempt(), GetParam().expected) << i;
    GetParam().refuse(0);
    EXPECT_EQ(Attempt(), DS_OK);
}

TEST_P(Refusals, ResetClearsIt) {
    GetParam().refuse(-1);
    // Reset clears the refusal but also destroys the fixture's device, so a new one is made into
    // `device` before the attempt.
    TwSoundReset();
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    EXPECT_EQ(Attempt(), DS_OK);
}

// The name generator turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(DirectSound, Refusals,
                         ::testing::Values(Refusal{"Create", TwSoundRefuseCreate, DSERR_NODRIVER},
                                           Refusal{"CooperativeLevel", TwSoundRefuseCooperativeLevel,
                                                   DSERR_INVALIDPARAM},
                                           Refusal{"ProbeBuffer", TwSoundRefuseProbeBuffer, DSERR_OUTOFMEMORY},
                                           Refusal{"Format", TwSoundRefuseFormat, DSERR_BADFORMAT},
                                           Refusal{"Lock", TwSoundRefuseLock, DSERR_INVALIDCALL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectSoundDevice, RefusalsAreUsedOnlyByCallsTheyApplyTo) {
    WAVEFORMATEX format = Pcm(16, 1, 44100);
    IDirectSoundBuffer* buffer = nullptr;

    // The probe refusal leaves other buffers alone, and the format refusal the probe.
    TwSoundRefuseProbeBuffer(1);
    DSBUFFERDESC ordinary = Desc(0, 1000, &format);
    ASSERT_EQ(device->CreateSoundBuffer(&ordinary, &buffer, nullptr), DS_OK);
    buffer->Release();
    // With both pending, the probe-sized create takes only the probe refusal and fails with
    // DSERR_OUTOFMEMORY; the next probe succeeds while the format refusal still waits.
    TwSoundRefuseFormat(1);
    DSBUFFERDESC probe = Desc(0, DSBSIZE_MAX, &format);
    EXPECT_EQ(device->CreateSoundBuffer(&probe, &buffer, nullptr), DSERR_OUTOFMEMORY);
    EXPECT_EQ(device->CreateSoundBuffer(&probe, &buffer, nullptr), DS_OK);
    buffer->Release();

    // A call that fails anyway does not use the refusal up.
    WAVEFORMATEX bad = Pcm(16, 1, 44100);
    bad.wFormatTag = 2;
    DSBUFFERDESC invalid = Desc(0, 1000, &bad);
    // The tag is refused on its own, so the pending format refusal stays armed.
    EXPECT_EQ(device->CreateSoundBuffer(&invalid, &buffer, nullptr), DSERR_UNSUPPORTED) << "compressed";
    // The next valid create takes the format refusal.
    EXPECT_EQ(device->CreateSoundBuffer(&ordinary, &buffer, nullptr), DSERR_BADFORMAT) << "still pending";
    EXPECT_EQ(device->CreateSoundBuffer(&ordinary, &buffer, nullptr), DS_OK);

    TwSoundRefuseCooperativeLevel(1);
    // A null window fails on its own and leaves the refusal for the next call.
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    EXPECT_EQ(device->SetCooperativeLevel(window, DSSCL_PRIORITY), DSERR_INVALIDPARAM) << "still pending";
    EXPECT_EQ(device->SetCooperativeLevel(window, DSSCL_PRIORITY), DS_OK);
}

TEST_F(DirectSoundDevice, MemoryLimitRefusesLargerBuffersButNotTheProbe) {
    WAVEFORMATEX format = Pcm(16, 2, 44100);
    IDirectSoundBuffer* buffer = nullptr;
    // Each create releases what it made, so no buffer lives beyond the call.
    const auto create = [&](DWORD bytes) {
        DSBUFFERDESC desc = Desc(0, bytes, &format);
        const HRESULT hr = device->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (buffer != nullptr) buffer->Release();
        buffer = nullptr;
        return hr;
    };
    // Limits buffer memory to 4096 bytes: exactly 4096 is accepted, 4100 is refused.
    TwSoundLimitBufferMemory(4096);
    EXPECT_EQ(create(4096), DS_OK);
    EXPECT_EQ(create(4100), DSERR_OUTOFMEMORY);
    // The largest size passes the limit, unlike 4100.
    EXPECT_EQ(create(DSBSIZE_MAX), DS_OK) << "the probe is never filled";
    // 0 removes the limit.
    TwSoundLimitBufferMemory(0);
    EXPECT_EQ(create(4100), DS_OK);
    TwSoundLimitBufferMemory(4096);
    // Reset destroys the device too, so a new one is made before trying again.
    TwSoundReset();
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    EXPECT_EQ(create(4100), DS_OK) << "reset lifts the limit";
}

TEST_F(DirectSoundDevice, ReleasedDeviceTakesItsBuffersWithIt) {
    IDirectSoundBuffer* kept = MakeTone(Pcm(16, 1, 44100), 4410, 1000, 0.5);
    IDirectSoundBuffer* released = Make(Pcm(16, 1, 44100), 100);
    // kept now has two references, so its own count cannot be what ends it.
    ASSERT_EQ(kept->AddRef(), 2u);
    ASSERT_EQ(kept->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Released before the device, so it ends marked released rather than dead.
    ASSERT_EQ(released->Release(), 0u);
    EXPECT_EQ(TwSoundLiveBuffers(), 1u);

    // The device's count reaches 0 and it goes, taking its buffers with it.
    ASSERT_EQ(device->Release(), 0u);
    EXPECT_EQ(TwSoundLiveDevices(), 0u);
    EXPECT_EQ(TwSoundLiveBuffers(), 0u) << "its own count does not keep it";
    EXPECT_EQ(TwSoundListBuffers(nullptr, 0), 0u);
    // Buffer 1's memory is freed even though its count was 2.
    EXPECT_EQ(TwSoundBufferBytes(1), nullptr);
    TwSoundBufferInfo info = InfoOf(1);
    // A buffer ended with its device is marked dead, not released; buffer 2, released earlier, is
    // the reverse.
    EXPECT_TRUE(info.dead);
    EXPECT_FALSE(info.released);
    EXPECT_FALSE(info.playing);
    EXPECT_TRUE(InfoOf(2).released);
    EXPECT_FALSE(InfoOf(2).dead);
    // 441 frames at 44100 is 10 ms of output, silent now.
    EXPECT_EQ(PeakAbs(Channel(Mix(441), 0)), 0.0) << "stopped sounding";
    // A dead buffer cannot be lost.
    EXPECT_FALSE(TwSoundLoseBuffer(1, 0));
    // Nothing so far counted as a fault.
    EXPECT_TRUE(Faults().empty()) << "releasing is no fault";

    // Every later call on them, or on the device, does nothing and is a fault.
    DWORD status = 77;
    // Calls on a dead buffer return DSERR_UNINITIALIZED, and Release and AddRef give 0.
    EXPECT_EQ(kept->Play(0, 0, 0), DSERR_UNINITIALIZED);
    EXPECT_EQ(kept->GetStatus(&status), DSERR_UNINITIALIZED);
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(kept->Release(), 0u);
    EXPECT_EQ(released->SetVolume(-100), DSERR_UNINITIALIZED);
    EXPECT_EQ(device->AddRef(), 0u);
    // A sentinel, so the refused create is seen to set the result to null.
    IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
    WAVEFORMATEX format = Pcm(16, 1, 44100);
    DSBUFFERDESC desc = Desc(0, 100, &format);
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_UNINITIALIZED);
    EXPECT_EQ(buffer, nullptr);
    // Each stale call gives one fault, in the order made, naming the object and why it was stale.
    EXPECT_EQ(Faults(), (std::vector<std::string>{
                            "buffer 1 Play after its device 1 was released",
                            "buffer 1 GetStatus after its device 1 was released",
                            "buffer 1 Release after its device 1 was released",
                            "buffer 2 SetVolume after it was released",
                            "device 1 AddRef after it was released",
                            "device 1 CreateSoundBuffer after it was released",
                        }));
    // A refused stale call is still recorded with its result.
    EXPECT_EQ(Calls().back(), "device 1 CreateSoundBuffer(flags 0, 100 bytes, PCM 1 ch 44100 Hz 16-bit) -> 887800AA");
    EXPECT_TRUE(InfoOf(1).dead) << "still there after the stale calls";

    // Another device is not disturbed by them.
    IDirectSound* next = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &next, nullptr), DS_OK);
    ASSERT_EQ(next->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    // The new device is numbered 2 and its buffer 3: numbers are not reused after a release.
    EXPECT_EQ(InfoOf(3).deviceId, 2u);
    // Only the new buffer is live.
    EXPECT_EQ(TwSoundLiveBuffers(), 1u);
    // The faults above were made on purpose, so the record is cleared and expectNoFaults turned
    // off.
    TwSoundClearCalls();
    expectNoFaults = false;
}

TEST_F(DirectSoundDevice, ReleasingOneDeviceLeavesAnothersBuffersPlaying) {
    IDirectSound* other = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &other, nullptr), DS_OK);
    WAVEFORMATEX format = Pcm(16, 1, 44100);
    DSBUFFERDESC desc = Desc(0, 8820, &format);
    IDirectSoundBuffer* theirs = nullptr;
    ASSERT_EQ(other->CreateSoundBuffer(&desc, &theirs, nullptr), DS_OK);
    // Tone's bytes fill the 8820-byte buffer, 4410 frames of 16-bit mono; ours is the same tone
    // made by MakeTone.
    Fill(theirs, Tone(format, 4410, 1000, 0.5));
    IDirectSoundBuffer* ours = MakeTone(format, 4410, 1000, 0.5);
    ASSERT_EQ(theirs->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(ours->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Releasing the fixture's device takes ours with it and leaves theirs.
    ASSERT_EQ(device->Release(), 0u);
    EXPECT_EQ(TwSoundLiveBuffers(), 1u);
    // Over 4410 output frames, 0.1 s at 44100, the left channel's 1000 Hz amplitude is half of
    // full scale within 30, so the other device's tone still plays.
    EXPECT_NEAR(AmplitudeAt(Channel(Mix(4410), 0), 1000, 44100), 0.5 * 32767, 30);
}

// A record as the expectations below write it: what, which, the method,
// the arguments, the result and what it made.
struct Expected {
    TwSoundObject object;
    uint32_t id;
    TwSoundMethod method;
    // Only the leading arguments; the rest are taken as 0.
    std::vector<int64_t> arguments;
    LONG result;
    // The number of what the call made, a device or a buffer, or 0.
    uint32_t made;
};

void ExpectRecord(const TwSoundCallRecord& record, const Expected& e) {
    // The trace names the method when a field mismatches.
    SCOPED_TRACE(TwSoundMethodName(e.method));
    EXPECT_EQ(record.object, e.object);
    EXPECT_EQ(record.id, e.id);
    EXPECT_EQ(record.method, e.method);
    // The record's arguments are a fixed array; the expected list is padded with zeros to its
    // length before comparing.
    std::vector<int64_t> arguments(std::begin(record.arguments), std::end(record.arguments));
    std::vector<int64_t> expected = e.arguments;
    expected.resize(arguments.size(), 0);
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(record.result, e.result);
    EXPECT_EQ(record.made, e.made);
}

TEST_F(DirectSoundDevice, CallRecordText) {
    // Clears the fixture's calls, so index 0 is the first call below.
    TwSoundClearCalls();
    std::vector<TwSoundCallRecord> watched;
    // The lambda captures nothing, so it converts to a function pointer; the vector's address
    // travels as the context pointer, and each record is copied into it as the call is made.
    TwSoundWatchCalls([](const TwSoundCallRecord* call, void* to) { static_cast<decltype(watched)*>(to)->push_back(*call); },
                      &watched);
    IDirectSound* second = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DS_OK);
    second->SetCooperativeLevel(window, DSSCL_PRIORITY);
    WAVEFORMATEX format = Pcm(16, 1, 22050);
    // An 88200-byte buffer, 44100 frames of 16-bit mono.
    DSBUFFERDESC desc = Desc(0xE0, 88200, &format);
    IDirectSoundBuffer* buffer = nullptr;
    second->CreateSoundBuffer(&desc, &buffer, nullptr);
    WAVEFORMATEX bad = Pcm(16, 1, 22050);
    bad.wFormatTag = 85;
    desc.lpwfxFormat = &bad;
    IDirectSoundBuffer* none = nullptr;
    second->CreateSoundBuffer(&desc, &none, nullptr);
    // dwSize 20 is too small, so the text shows only the size.
    desc.dwSize = 20;
    second->CreateSoundBuffer(&desc, &none, nullptr);
    second->CreateSoundBuffer(nullptr, &none, nullptr);
    buffer->SetVolume(-600);
    buffer->SetPan(10001);
    void *p1, *p2;
    DWORD n1, n2;
    // 88000 + 400 wraps the 88200-byte buffer: 200 bytes at 88000 and 200 at the start, as the
    // Unlock text shows.
    buffer->Lock(88000, 400, &p1, &n1, &p2, &n2, 0);
    buffer->Unlock(p1, n1, p2, n2);
    buffer->SetCurrentPosition(4410);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    // Nonzero reserved and priority on a buffer that is not deferred are refused.
    buffer->Play(1, 2, 0);
    DWORD status;
    buffer->GetStatus(&status);
    buffer->Stop();
    // Restoring a buffer that is not lost succeeds.
    buffer->Restore();
    buffer->AddRef();
    buffer->Release();
    buffer->Release();
    second->Release();
    DirectSoundCreate(nullptr, nullptr, nullptr);
    // One text per call in order, refused calls included, each with its result in hex.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "DirectSoundCreate -> 0, device 2",
                           "device 2 SetCooperativeLevel(2) -> 0",
                           "device 2 CreateSoundBuffer(flags E0, 88200 bytes, PCM 1 ch 22050 Hz 16-bit) -> 0, buffer 1",
                           "device 2 CreateSoundBuffer(flags E0, 88200 bytes, tag 85 1 ch 22050 Hz 16-bit) -> 80004001",
                           "device 2 CreateSoundBuffer(description size 20) -> 80070057",
                           "device 2 CreateSoundBuffer(no description) -> 80070057",
                           "buffer 1 SetVolume(-600) -> 0",
                           "buffer 1 SetPan(10001) -> 80070057",
                           "buffer 1 Lock(offset 88000, 400 bytes, flags 0) -> 0",
                           "buffer 1 Unlock(200 bytes, 200 bytes) -> 0",
                           "buffer 1 SetCurrentPosition(4410) -> 0",
                           "buffer 1 Play(flags 1) -> 0",
                           "buffer 1 Play(reserved 1, priority 2, flags 0) -> 80070057",
                           "buffer 1 GetStatus -> 0",
                           "buffer 1 Stop -> 0",
                           "buffer 1 Restore -> 0",
                           "buffer 1 AddRef -> 2",
                           "buffer 1 Release -> 1",
                           "buffer 1 Release -> 0",
                           "device 2 Release -> 0",
                           "DirectSoundCreate(default device, no result pointer) -> 80070057",
                       }));
    // Beside each text, its record; the watcher saw each as it was made.
    using O = TwSoundObject;
    using M = TwSoundMethod;
    // Records hold results as LONG, so HRESULTs are cast before comparing.
    const LONG refused = static_cast<LONG>(DSERR_INVALIDPARAM);
    // Each entry lines up with the text at the same index; AddRef and Release record the new count
    // as their result.
    const Expected expected[] = {
        {O::None, 0, M::DirectSoundCreate, {}, DS_OK, 2},
        {O::Device, 2, M::SetCooperativeLevel, {DSSCL_PRIORITY}, DS_OK, 0},
        {O::Device, 2, M::CreateSoundBuffer, {0xE0, 88200}, DS_OK, 1},
        {O::Device, 2, M::CreateSoundBuffer, {0xE0, 88200}, static_cast<LONG>(DSERR_UNSUPPORTED), 0},
        {O::Device, 2, M::CreateSoundBuffer, {}, refused, 0},
        {O::Device, 2, M::CreateSoundBuffer, {}, refused, 0},
        {O::Buffer, 1, M::SetVolume, {-600}, DS_OK, 0},
        {O::Buffer, 1, M::SetPan, {10001}, refused, 0},
        {O::Buffer, 1, M::Lock, {88000, 400, 0}, DS_OK, 0},
        {O::Buffer, 1, M::Unlock, {200, 200}, DS_OK, 0},
        {O::Buffer, 1, M::SetCurrentPosition, {4410}, DS_OK, 0},
        {O::Buffer, 1, M::Play, {0, 0, DSBPLAY_LOOPING}, DS_OK, 0},
        {O::Buffer, 1, M::Play, {1, 2, 0}, refused, 0},
        {O::Buffer, 1, M::GetStatus, {}, DS_OK, 0},
        {O::Buffer, 1, M::Stop, {}, DS_OK, 0},
        {O::Buffer, 1, M::Restore, {}, DS_OK, 0},
        {O::Buffer, 1, M::AddRef, {}, 2, 0},
        {O::Buffer, 1, M::Release, {}, 1, 0},
        {O::Buffer, 1, M::Release, {}, 0, 0},
        {O::Device, 2, M::Release, {}, 0, 0},
        {O::None, 0, M::DirectSoundCreate, {}, refused, 0},
    };
    // Both the record store and the watcher saw every call.
    ASSERT_EQ(TwSoundCallCount(), std::size(expected));
    ASSERT_EQ(watched.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        // The trace shows the call's text when a field mismatches.
        SCOPED_TRACE(TwSoundCall(i));
        TwSoundCallRecord record{};
        ASSERT_TRUE(TwSoundGetCall(i, &record));
        ExpectRecord(record, expected[i]);
        ExpectRecord(watched[i], expected[i]);
    }
    TwSoundCallRecord made{};
    // Record 2, the accepted create, keeps the format asked for; record 3 keeps the refused tag.
    ASSERT_TRUE(TwSoundGetCall(2, &made));
    EXPECT_EQ(made.format.nSamplesPerSec, 22050u) << "the format asked for";
    ASSERT_TRUE(TwSoundGetCall(3, &made));
    EXPECT_EQ(made.format.wFormatTag, 85u);
    // An index past the end gives false.
    EXPECT_FALSE(TwSoundGetCall(std::size(expected), &made));
    // Stops watching, so later calls no longer push into `watched`.
    TwSoundWatchCalls(nullptr, nullptr);

    // Past the last call gives null, and with no faults so does fault 0.
    EXPECT_EQ(TwSoundCall(TwSoundCallCount()), nullptr);
    EXPECT_EQ(TwSoundFault(0), nullptr);
    // The text pointer is kept while 1000 more calls are recorded.
    const char* first = TwSoundCall(0);
    for (int i = 0; i < 1000; ++i) device->Compact();
    EXPECT_STREQ(first, "DirectSoundCreate -> 0, device 2") << "texts handed out stay valid as calls are added";
    TwSoundClearCalls();
    EXPECT_EQ(TwSoundCallCount(), 0u);
    // Clearing drops the records as well.
    EXPECT_FALSE(TwSoundGetCall(0, nullptr)) << "the records go with the texts";
}

TEST_F(DirectSoundDevice, ResetForgetsEverything) {
    IDirectSoundBuffer* buffer = MakeTone(Pcm(16, 1, 44100), 1000, 1000, 0.5);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    // Releasing the device ends its buffer, so the Stop below is a stale call.
    device->Release();
    buffer->Stop();  // a fault
    // Each setting here is one Reset must undo: the output rate, refused creates and lock splits
    // without end.
    TwSoundSetOutputRate(22050);
    TwSoundRefuseCreate(-1);
    TwSoundSplitLock(-1);
    ASSERT_EQ(TwSoundFaultCount(), 1u);

    TwSoundReset();
    // Reset clears faults, calls, devices and buffers.
    EXPECT_EQ(TwSoundFaultCount(), 0u);
    EXPECT_EQ(TwSoundCallCount(), 0u);
    EXPECT_EQ(TwSoundLiveDevices(), 0u);
    EXPECT_EQ(TwSoundLiveBuffers(), 0u);
    EXPECT_FALSE(TwSoundGetBuffer(1, nullptr));
    // The output rate goes back to 44100.
    EXPECT_EQ(TwSoundOutputRate(), 44100u);
    IDirectSound* again = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &again, nullptr), DS_OK);
    EXPECT_EQ(Calls(), std::vector<std::string>{"DirectSoundCreate -> 0, device 1"}) << "numbering starts again";
    WAVEFORMATEX format = Pcm(16, 1, 44100);
    DSBUFFERDESC desc = Desc(0, 1000, &format);
    ASSERT_EQ(again->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    void *p1, *p2;
    DWORD n1, n2;
    // A whole-buffer lock from 0 with a second pointer would be split had the -1 survived.
    ASSERT_EQ(buffer->Lock(0, 1000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 1000u) << "split refusal cleared";
    EXPECT_EQ(p2, nullptr);
}

TEST_F(DirectSoundDevice, OutputRateStaysWithinTheBufferRates) {
    EXPECT_EQ(TwSoundOutputRate(), 44100u);
    // A rate within the buffer range is kept as given.
    TwSoundSetOutputRate(48000);
    EXPECT_EQ(TwSoundOutputRate(), 48000u);
    // 0 is raised to DSBFREQUENCY_MIN and 1000000 lowered to DSBFREQUENCY_MAX.
    TwSoundSetOutputRate(0);
    EXPECT_EQ(TwSoundOutputRate(), DWORD{DSBFREQUENCY_MIN});
    TwSoundSetOutputRate(1000000);
    EXPECT_EQ(TwSoundOutputRate(), DWORD{DSBFREQUENCY_MAX});
}

}  // namespace
}  // namespace sound_test
