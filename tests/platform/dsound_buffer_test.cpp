// The DirectSound stand-in's buffers: playing once and looping, stopping,
// the play position, volume and pan controls, locking and unlocking, and
// lost buffers.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sound_fixture.h"

namespace sound_test {
namespace {

using DirectSoundBuffer = SoundTest;

// 16-bit mono at the output rate: one output frame per source frame, and
// every sample distinct, so output frames name the source frames they came from.
std::vector<uint8_t> Ramp(size_t frames) {
    // Two bytes per frame, since the ramp is 16-bit mono, so Ramp(1000) fills a 1000-frame buffer
    // of 2000 bytes exactly.
    std::vector<uint8_t> bytes(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        // Frame i holds i + 1, so no frame is 0 and silence in the output can never be taken for a
        // played frame: frame 0 holds 1 and frame 999 holds 1000.
        const auto v = static_cast<int16_t>(i + 1);
        // memcpy writes the sample in host byte order and needs no alignment from the byte vector.
        std::memcpy(&bytes[2 * i], &v, 2);
    }
    return bytes;
}

TEST_F(DirectSoundBuffer, PlayedOnceStopsAtItsEndAndGoesBackToTheStart) {
    // Make takes the format, a size in frames and creation flags; at this format 1000 frames are
    // 2000 bytes.
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 1000, 0);
    Fill(buffer, Ramp(1000));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING});

    // Mix returns interleaved stereo samples, two per output frame, so output frame n's left
    // sample is out[2 * n]; after 999 frames only the last source frame, holding 1000, is left.
    std::vector<int16_t> out = Mix(999);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1) << "mono feeds both channels";
    EXPECT_EQ(out[2 * 998], 999);
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING});
    // Positions are in bytes: 999 frames of 2 bytes each is 1998.
    EXPECT_EQ(Position(buffer), 2u * 999);

    // The first of these three output frames takes the last source frame; the other two come out
    // silent because the buffer has ended.
    out = Mix(3);
    EXPECT_EQ(out[0], 1000) << "the last frame still plays";
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[4], 0);
    // Reaching the end of a buffer played once clears its status and rewinds its position to 0,
    // and framesPlayed counts source frames, all 1000 of them.
    EXPECT_EQ(Status(buffer), 0u);
    EXPECT_EQ(Position(buffer), 0u);
    EXPECT_EQ(InfoOf(1).framesPlayed, 1000u);

    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Mix(1)[0], 1) << "the next Play starts at the beginning";
}

// DirectSound makes a buffer of fewer bytes than one frame of many
// channels (9 bytes of 6 channels of 16 bits); it holds no whole frame, so
// it plays nothing, and ends at once, looping or not.
TEST_F(DirectSoundBuffer, LessThanOneWholeFrameEndsAtOnce) {
    // The same 9-byte buffer is made for each play mode, and the looping one must end at once too.
    for (DWORD flags : {DWORD{0}, DWORD{DSBPLAY_LOOPING}}) {
        // Six 16-bit channels make a 12-byte block, three bytes more than the 9-byte buffer holds.
        WAVEFORMATEX format = Pcm(16, 6, 22050);
        DSBUFFERDESC desc = Desc(kControls, 9, &format);
        IDirectSoundBuffer* buffer = nullptr;
        ASSERT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        Fill(buffer, std::vector<uint8_t>(9, 0x7F));
        ASSERT_EQ(buffer->Play(0, 0, flags), DS_OK);
        const std::vector<int16_t> out = Mix(100);
        // Mix(100) yields 200 samples, and every one of them must be 0.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), 200) << flags;
        EXPECT_EQ(Status(buffer), 0u) << flags;
        // Each pass makes its own buffer, so it is released before the next.
        buffer->Release();
    }
}

TEST_F(DirectSoundBuffer, EndComesAfterTheLastFrameAtAnyRate) {
    // A 1000-frame buffer lasts 1000 * 44100 / rate output frames.
    struct Case {
        uint32_t rate;
        size_t outputFrames;
    };
    // Each case pairs a rate with 1000 * 44100 / rate output frames: 22050 gives 2000, 11025 gives
    // 4000 and 88200 gives 500.
    for (const Case& c : {Case{44100, 1000}, Case{22050, 2000}, Case{11025, 4000}, Case{88200, 500}}) {
        SCOPED_TRACE(c.rate);
        // An 8-bit stereo tone of 1000 frames at the case's rate; only its length matters here,
        // not its pitch or level.
        IDirectSoundBuffer* buffer = MakeTone(Pcm(8, 2, c.rate), 1000, 100, 0.5);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        // One output frame short of the end the buffer still plays; the single frame mixed next
        // crosses its end.
        Mix(c.outputFrames - 1);
        EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING});
        Mix(1);
        EXPECT_EQ(Status(buffer), 0u);
        EXPECT_EQ(Position(buffer), 0u);
        buffer->Release();
    }
}

TEST_F(DirectSoundBuffer, LoopingContinuesAcrossTheEnd) {
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 1000, 0);
    Fill(buffer, Ramp(1000));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // A looping play reports both the playing and the looping bit.
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING});
    const std::vector<int16_t> out = Mix(2500);
    // Output frame i comes from source frame i % 1000, which holds i % 1000 + 1: output frame 1000
    // wraps round to 1 and frame 2499 gives 500.
    for (size_t i = 0; i < 2500; ++i) ASSERT_EQ(out[2 * i], static_cast<int16_t>(i % 1000 + 1)) << i;
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING});
    // 2500 frames are two full passes plus 500 frames, and 500 frames of 2 bytes leave the
    // position at 1000.
    EXPECT_EQ(Position(buffer), 2u * 500);
    // framesPlayed keeps counting across the wraps instead of starting again at each one.
    EXPECT_EQ(InfoOf(1).framesPlayed, 2500u);
}

TEST_F(DirectSoundBuffer, TinyLoopWrapsManyTimesInOneMix) {
    // One frame at the highest rate against the lowest output rate: each
    // output frame moves on 2000 source frames.
    TwSoundSetOutputRate(DSBFREQUENCY_MIN);
    // One 16-bit stereo frame makes a 4-byte buffer.
    IDirectSoundBuffer* buffer = Make(Pcm(16, 2, DSBFREQUENCY_MAX), 1, 0);
    // The single frame: a left sample and a right sample, two bytes each.
    Fill(buffer, {0x10, 0x00, 0x20, 0x00});
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<int16_t> out = Mix(3);
    // Each output frame is that one source frame again, however many wraps it lands after.
    EXPECT_EQ(out, (std::vector<int16_t>{16, 32, 16, 32, 16, 32}));
    // A whole number of wraps leaves the position at the buffer's start.
    EXPECT_EQ(Position(buffer), 0u);
    // Three output frames at 2000 source frames each.
    EXPECT_EQ(InfoOf(1).framesPlayed, 6000u);
}

TEST_F(DirectSoundBuffer, StopKeepsThePositionAndPlayGoesOnFromIt) {
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 1000, 0);
    Fill(buffer, Ramp(1000));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Mix(300);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(Status(buffer), 0u);
    // 300 frames of 2 bytes: Stop keeps the position where mixing left it.
    EXPECT_EQ(Position(buffer), 600u);
    // A stopped buffer adds nothing to the mix, and its position does not move while stopped.
    EXPECT_EQ(Mix(50)[0], 0) << "stopped";
    EXPECT_EQ(Position(buffer), 600u);
    EXPECT_EQ(buffer->Stop(), DS_OK) << "stopping a stopped buffer";
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // Play resumes at byte 600, which is frame 300, holding 301.
    EXPECT_EQ(Mix(1)[0], 301);
}

TEST_F(DirectSoundBuffer, PlayWhilePlayingChangesOnlyTheLooping) {
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 1000, 0);
    Fill(buffer, Ramp(1000));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Mix(300);
    // Play on a playing buffer only takes up the new looping flag; it neither rewinds nor
    // restarts.
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Position(buffer), 600u) << "not restarted";
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING});
    // From frame 300, output frame 750 comes from source frame (300 + 750) % 1000 = 50, holding
    // 51, so the buffer has wrapped; after these 800 frames it stands at frame 100.
    EXPECT_EQ(Mix(800)[2 * 750], 51) << "looped round";

    // Dropping the looping flag mid-play leaves frames 100 to 999, 900 of them, before the end.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING});
    Mix(899);
    // After 899 of them one frame remains, so the buffer is still playing until the next mix.
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_PLAYING});
    Mix(1);
    EXPECT_EQ(Status(buffer), 0u) << "no longer looping: stops at the end";
}

TEST_F(DirectSoundBuffer, PlayChecksItsArguments) {
    // Make with no flags argument gives a buffer that is not deferred, so a priority is refused
    // below.
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 100);
    // A nonzero reserved argument is refused.
    EXPECT_EQ(buffer->Play(1, 0, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Play(0, 1, 0), DSERR_INVALIDPARAM) << "priority only for deferred buffers";
    // A refused Play does not start the buffer.
    EXPECT_EQ(Status(buffer), 0u);
    IDirectSoundBuffer* deferred = Make(Pcm(16, 1, 44100), 100, DSBCAPS_LOCDEFER);
    // Only a buffer made with DSBCAPS_LOCDEFER takes a nonzero priority.
    EXPECT_EQ(deferred->Play(0, 1, 0), DS_OK);
}

TEST_F(DirectSoundBuffer, SetCurrentPosition) {
    // 16-bit stereo: 4-byte blocks, 250 whole frames in 1002 bytes.
    WAVEFORMATEX format = Pcm(16, 2, 44100);
    DSBUFFERDESC desc = Desc(0, 1002, &format);
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    struct Case {
        DWORD set;
        HRESULT expected;
        DWORD position;
    };
    // Each case sets a position and reads it back: accepted positions are rounded down to a 4-byte
    // block (10 to 8, 999 to 996, 1001 to 1000), and positions at or past the 1002-byte size are
    // refused, keeping the 1000 set before them.
    const Case cases[] = {
        {8, DS_OK, 8},     {10, DS_OK, 8},  {0, DS_OK, 0},   {999, DS_OK, 996},
        {1001, DS_OK, 1000}, {1002, DSERR_INVALIDPARAM, 1000}, {0xFFFFFFFF, DSERR_INVALIDPARAM, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(buffer->SetCurrentPosition(c.set), c.expected);
        EXPECT_EQ(Position(buffer), c.position);
    }
    // Past the last whole frame: a buffer played once ends at once.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // The last accepted case left the position at 1000, past the last whole frame.
    Mix(1);
    EXPECT_EQ(Status(buffer), 0u);
    // Ending there rewinds to 0, as at the normal end.
    EXPECT_EQ(Position(buffer), 0u);
}

TEST_F(DirectSoundBuffer, PositionMovesWhilePlayingFromWhereItWasSet) {
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 1000, 0);
    Fill(buffer, Ramp(1000));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Mix(10);
    // Moving the position while playing takes effect at the next mix; frame 900 is byte 1800.
    ASSERT_EQ(buffer->SetCurrentPosition(2 * 900), DS_OK);
    const std::vector<int16_t> out = Mix(2);
    // The first frame mixed after the move is frame 900, which holds 901.
    EXPECT_EQ(out[0], 901);
    DWORD play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // Two frames mixed from frame 900 leave the play cursor at frame 902, byte 1804.
    EXPECT_EQ(play, 2u * 902);
    // The write cursor reported here equals the play cursor.
    EXPECT_EQ(write, play);
    // A null play-cursor pointer is accepted; only the write cursor is filled.
    EXPECT_EQ(buffer->GetCurrentPosition(nullptr, &write), DS_OK);
}

// Volume and pan: capability, range, and the old value kept on a refusal.
TEST_F(DirectSoundBuffer, VolumeAndPanControls) {
    struct Case {
        const char* name;
        bool pan;  // else volume
        LONG value;
        HRESULT expected;
    };
    const Case cases[] = {
        {"volume at the top", false, 0, DS_OK},
        {"volume at the bottom", false, -10000, DS_OK},
        {"volume -600", false, -600, DS_OK},
        {"volume above 0", false, 1, DSERR_INVALIDPARAM},
        {"volume below -10000", false, -10001, DSERR_INVALIDPARAM},
        {"pan left", true, -10000, DS_OK},
        {"pan right", true, 10000, DS_OK},
        {"pan 2500", true, 2500, DS_OK},
        {"pan beyond the right", true, 10001, DSERR_INVALIDPARAM},
        {"pan beyond the left", true, -10001, DSERR_INVALIDPARAM},
    };
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 100);
    // Values other than the expected 0, so the Get calls are seen to write their results.
    LONG volume = -1234, pan = 4321;
    EXPECT_EQ(buffer->GetVolume(&volume), DS_OK);
    // A new buffer starts at volume 0 and pan 0.
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(buffer->GetPan(&pan), DS_OK);
    EXPECT_EQ(pan, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONG before = 0, after = 0;
        // Picks GetPan or GetVolume to match the case, so each case reads back the same control it
        // sets.
        auto get = [&](LONG* v) { return c.pan ? buffer->GetPan(v) : buffer->GetVolume(v); };
        ASSERT_EQ(get(&before), DS_OK);
        EXPECT_EQ(c.pan ? buffer->SetPan(c.value) : buffer->SetVolume(c.value), c.expected);
        ASSERT_EQ(get(&after), DS_OK);
        // An accepted value is stored as given; a refused one leaves the control at what it held
        // before the call.
        EXPECT_EQ(after, c.expected == DS_OK ? c.value : before);
        // Buffer 1's record mirrors whatever the getter reports.
        EXPECT_EQ(c.pan ? InfoOf(1).pan : InfoOf(1).volume, after);
    }
    // A null pointer for the result is refused.
    EXPECT_EQ(buffer->GetVolume(nullptr), DSERR_INVALIDPARAM);

    // Without the capability, neither can be read or set.
    IDirectSoundBuffer* volumeOnly = Make(Pcm(16, 1, 44100), 100, DSBCAPS_CTRLVOLUME);
    IDirectSoundBuffer* panOnly = Make(Pcm(16, 1, 44100), 100, DSBCAPS_CTRLPAN);
    // A buffer made with only DSBCAPS_CTRLVOLUME refuses both reading and setting pan, while
    // volume still works.
    EXPECT_EQ(volumeOnly->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(volumeOnly->GetPan(&pan), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(volumeOnly->SetVolume(-100), DS_OK);
    // The mirror case: with only DSBCAPS_CTRLPAN, volume is refused and pan works.
    EXPECT_EQ(panOnly->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(panOnly->GetVolume(&volume), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(panOnly->SetPan(100), DS_OK);
}

// Locks of a 1000-byte buffer (16-bit mono, 500 frames).
struct LockCase {
    const char* name;
    DWORD offset;
    DWORD bytes;
    DWORD flags;
    // Whether the caller passes a pointer and count for a second region; without them a lock that
    // wraps is refused.
    bool secondPointer;
    HRESULT expected;
    // Where the first region should start, as an offset from the buffer's memory, and how many
    // bytes it should hold.
    DWORD firstOffset, firstBytes;
    DWORD secondBytes;  // a second region always starts at 0
};

TEST_F(DirectSoundBuffer, LockRegions) {
    // Offsets are bytes in the 1000-byte buffer: 200 bytes from 900 wrap into 100 at 900 and 100
    // at 0, and DSBLOCK_ENTIREBUFFER from 200 gives 800 at 200 and 200 at 0; the write-cursor case
    // starts at 400, the position set below.
    const LockCase cases[] = {
        {"whole buffer", 0, 1000, 0, true, DS_OK, 0, 1000, 0},
        {"entire-buffer flag", 0, 0, DSBLOCK_ENTIREBUFFER, true, DS_OK, 0, 1000, 0},
        {"entire-buffer flag ignores the count", 0, 7, DSBLOCK_ENTIREBUFFER, false, DS_OK, 0, 1000, 0},
        {"middle", 200, 300, 0, false, DS_OK, 200, 300, 0},
        {"up to the end exactly", 100, 900, 0, false, DS_OK, 100, 900, 0},
        {"wrapping", 900, 200, 0, true, DS_OK, 900, 100, 100},
        {"entire buffer from an offset wraps", 200, 0, DSBLOCK_ENTIREBUFFER, true, DS_OK, 200, 800, 200},
        {"from the write cursor", 0, 100, DSBLOCK_FROMWRITECURSOR, true, DS_OK, 400, 100, 0},
        {"wrapping without a second pointer", 900, 200, 0, false, DSERR_INVALIDPARAM, 0, 0, 0},
        {"no bytes", 0, 0, 0, true, DSERR_INVALIDPARAM, 0, 0, 0},
        {"more than the buffer", 0, 1001, 0, true, DSERR_INVALIDPARAM, 0, 0, 0},
        {"offset at the end", 1000, 10, 0, true, DSERR_INVALIDPARAM, 0, 0, 0},
    };
    // 500 frames of 16-bit mono are the 1000 bytes the cases assume.
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 500);
    // DSBLOCK_FROMWRITECURSOR locks start here, because the write cursor equals the play position,
    // as PositionMovesWhilePlayingFromWhereItWasSet checks.
    ASSERT_EQ(buffer->SetCurrentPosition(400), DS_OK);
    // Expected pointers are offsets from buffer 1's own memory as the host hook hands it out.
    const uint8_t* base = TwSoundBufferBytes(1);
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null pointer and a nonzero count as sentinels: each refused Lock must clear the
        // first pointer and count, and an unused second pointer must come back null.
        void* p1 = this;
        void* p2 = this;
        DWORD n1 = 77, n2 = 77;
        const HRESULT hr = buffer->Lock(c.offset, c.bytes, &p1, &n1, c.secondPointer ? &p2 : nullptr,
                                        c.secondPointer ? &n2 : nullptr, c.flags);
        ASSERT_EQ(hr, c.expected);
        // A refused Lock hands out no region: a null pointer and a count of 0.
        if (hr != DS_OK) {
            EXPECT_EQ(p1, nullptr);
            EXPECT_EQ(n1, 0u);
            continue;
        }
        EXPECT_EQ(p1, base + c.firstOffset);
        EXPECT_EQ(n1, c.firstBytes);
        if (c.secondPointer) {
            EXPECT_EQ(n2, c.secondBytes);
            // With no second region the second pointer comes back null and its count 0.
            EXPECT_EQ(p2, c.secondBytes != 0 ? base : nullptr);
        }
        // Each accepted lock is unlocked with exactly what it handed out before the next case
        // locks again.
        EXPECT_EQ(buffer->Unlock(p1, n1, c.secondPointer ? p2 : nullptr, c.secondPointer ? n2 : 0), DS_OK);
    }
    void* p1;
    DWORD n1;
    // A null first pointer or a null first count is refused whatever the region.
    EXPECT_EQ(buffer->Lock(0, 10, nullptr, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(0, 10, &p1, nullptr, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundBuffer, SplitLockHandsOutTwoHalvesOfWholeBlocks) {
    // 16-bit stereo, 5 frames: halves of 2 and 3 frames.
    IDirectSoundBuffer* buffer = Make(Pcm(16, 2, 44100), 5);
    const uint8_t* base = TwSoundBufferBytes(1);
    void *p1, *p2;
    DWORD n1, n2;
    // The next two locks that qualify are split into halves of whole frames; locks that do not
    // qualify leave the count alone.
    TwSoundSplitLock(2);
    // Only a caller that can take a second region gets one, and only a lock
    // of the whole buffer from its start is split.
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // No second pointer, so no split: the whole 20 bytes come back in one region and neither split
    // is used.
    EXPECT_EQ(n1, 20u);
    buffer->Unlock(p1, n1, nullptr, 0);
    // From offset 4 the lock is not of the whole buffer, so it stays one 8-byte region with no
    // second one.
    ASSERT_EQ(buffer->Lock(4, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(p2, nullptr);
    buffer->Unlock(p1, n1, p2, n2);

    // The whole buffer from 0 qualifies whether asked with DSBLOCK_ENTIREBUFFER or as an explicit
    // 20 bytes, and each lock uses one split.
    for (DWORD flags : {DWORD{DSBLOCK_ENTIREBUFFER}, DWORD{0}}) {
        ASSERT_EQ(buffer->Lock(0, 20, &p1, &n1, &p2, &n2, flags), DS_OK);
        EXPECT_EQ(p1, base);
        // 5 frames of 4 bytes split as 2 frames (8 bytes) then 3 frames (12 bytes), the second
        // region starting where the first ends, not at 0.
        EXPECT_EQ(n1, 8u);
        EXPECT_EQ(p2, base + 8);
        EXPECT_EQ(n2, 12u);
        EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // After two splits the same lock comes back whole.
    ASSERT_EQ(buffer->Lock(0, 20, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 20u) << "two splits used up";
    buffer->Unlock(p1, n1, p2, n2);

    // The module's fill, written through both regions, lands whole.
    TwSoundSplitLock(-1);
    // Values 1 to 20, none of them zero, so any byte left unwritten would show.
    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    // With -1 every whole-buffer lock is split, so Fill is handed two regions and must write
    // through both.
    Fill(buffer, bytes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), TwSoundBufferBytes(1)));
}

TEST_F(DirectSoundBuffer, UnlockTakesOnlyTheLastLocksRegions) {
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 500);
    void *p1, *p2;
    DWORD n1, n2;
    // Nothing is locked yet, so even a pointer to the buffer's own memory is refused.
    EXPECT_EQ(buffer->Unlock(const_cast<uint8_t*>(TwSoundBufferBytes(1)), 10, nullptr, 0), DSERR_INVALIDPARAM) << "nothing locked";
    // 900 + 200 wraps the 1000-byte buffer: 100 bytes at 900 and 100 at the start, the regions the
    // cases below are checked against.
    ASSERT_EQ(buffer->Lock(900, 200, &p1, &n1, &p2, &n2, 0), DS_OK);
    auto* first = static_cast<uint8_t*>(p1);
    struct Case {
        const char* name;
        void* p1;
        DWORD n1;
        void* p2;
        DWORD n2;
    };
    // Each case differs from the held lock in one region's pointer or count; none of them ends the
    // lock, so all are tried against the same one.
    const Case refused[] = {
        {"first pointer elsewhere", first + 2, 98, p2, 100},
        {"first pointer null", nullptr, 0, p2, 100},
        {"more than was locked first", first, 101, p2, 100},
        {"second pointer elsewhere", first, 100, first, 100},
        {"more than was locked second", first, 100, p2, 101},
        {"bytes without a second pointer", first, 100, nullptr, 4},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buffer->Unlock(c.p1, c.n1, c.p2, c.n2), DSERR_INVALIDPARAM);
    }
    // Counts smaller than the lock's are accepted, including 0 for the second region, and this
    // ends the lock.
    EXPECT_EQ(buffer->Unlock(first, 50, p2, 0), DS_OK) << "less than was locked";
    // After a successful Unlock nothing is locked, so the same call is refused.
    EXPECT_EQ(buffer->Unlock(first, 50, p2, 0), DSERR_INVALIDPARAM) << "already unlocked";

    // A new lock takes the place of one never unlocked.
    ASSERT_EQ(buffer->Lock(0, 10, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    void* older = p1;
    // A second Lock with no Unlock between replaces the first as the only one Unlock accepts.
    ASSERT_EQ(buffer->Lock(100, 10, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    // The older region is no longer held.
    EXPECT_EQ(buffer->Unlock(older, 10, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Unlock(p1, 10, nullptr, 0), DS_OK);
}

TEST_F(DirectSoundBuffer, LostBufferRefusesPlayAndLockUntilRestored) {
    // A 500-frame tone at 441 Hz and half level, so there is sound to lose.
    IDirectSoundBuffer* buffer = MakeTone(Pcm(16, 1, 44100), 500, 441, 0.5);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Mix(100);
    // Loses buffer 1 with a count of 2: the next two Restore calls fail, as the checks below show.
    ASSERT_TRUE(TwSoundLoseBuffer(1, 2));
    // Losing a playing buffer stops it, and its status holds the lost bit alone.
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_BUFFERLOST}) << "stopped";
    EXPECT_TRUE(InfoOf(1).lost);
    // A lost buffer adds nothing to the mix.
    EXPECT_EQ(PeakAbs(Channel(Mix(100), 0)), 0.0);

    void* p1;
    DWORD n1;
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Lock(0, 10, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    // Volume can still be set on a lost buffer, while Play and Lock are refused.
    EXPECT_EQ(buffer->SetVolume(-100), DS_OK) << "controls still work";
    EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
    EXPECT_EQ(Status(buffer), DWORD{DSBSTATUS_BUFFERLOST});
    // The third Restore, past the count of 2, succeeds and clears the lost status.
    EXPECT_EQ(buffer->Restore(), DS_OK);
    EXPECT_EQ(Status(buffer), 0u);
    // Restoring a buffer that is not lost succeeds too.
    EXPECT_EQ(buffer->Restore(), DS_OK) << "nothing to restore";

    // Nothing of the sound is left.
    const uint8_t* bytes = TwSoundBufferBytes(1);
    // 500 frames of 2 bytes: every byte of the tone is zeroed by the loss and restore.
    EXPECT_EQ(std::count(bytes, bytes + 1000, 0), 1000);
    EXPECT_EQ(Position(buffer), 0u);
    ASSERT_EQ(buffer->Lock(0, 10, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
    // After restoring, Lock, Unlock and Play all work again.
    EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
}

TEST_F(DirectSoundBuffer, LostForGoodUntilLostAgainWithACount) {
    IDirectSoundBuffer* buffer = Make(Pcm(16, 1, 44100), 500);
    // A count of -1 keeps the buffer lost through any number of Restore calls.
    ASSERT_TRUE(TwSoundLoseBuffer(1, -1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
    // Losing it again with 0 lets the next Restore succeed.
    ASSERT_TRUE(TwSoundLoseBuffer(1, 0));
    EXPECT_EQ(buffer->Restore(), DS_OK);
    // Only buffer 1 exists, so id 2 is refused, and id 0 as well.
    EXPECT_FALSE(TwSoundLoseBuffer(2, 0)) << "no such buffer";
    EXPECT_FALSE(TwSoundLoseBuffer(0, 0));
    buffer->Release();
    // A released buffer can no longer be lost.
    EXPECT_FALSE(TwSoundLoseBuffer(1, 0)) << "released";
}

TEST_F(DirectSoundBuffer, ReleasedBufferGivesItsMemoryBackAndLeavesTheList) {
    IDirectSoundBuffer* first = Make(Pcm(16, 1, 44100), 500);
    IDirectSoundBuffer* second = MakeTone(Pcm(16, 1, 44100), 500, 441, 0.5);
    ASSERT_EQ(second->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    TwSoundBufferInfo list[4];
    // With room for one record the call still returns the total of 2 and copies only the first.
    ASSERT_EQ(TwSoundListBuffers(list, 1), 2u) << "counts all, copies what fits";
    EXPECT_EQ(list[0].id, 1u);
    ASSERT_EQ(TwSoundListBuffers(list, 4), 2u);
    EXPECT_EQ(list[1].id, 2u);
    // The record of buffer 2 shows its looping play.
    EXPECT_TRUE(list[1].playing);
    EXPECT_TRUE(list[1].looping);

    // Releasing the only reference gives 0.
    ASSERT_EQ(second->Release(), 0u);
    // A buffer released while looping stops adding to the mix.
    EXPECT_EQ(PeakAbs(Channel(Mix(100), 0)), 0.0) << "stopped sounding";
    EXPECT_EQ(TwSoundLiveBuffers(), 1u);
    // Its memory is gone, yet InfoOf still reports it, marked released.
    EXPECT_EQ(TwSoundBufferBytes(2), nullptr);
    EXPECT_TRUE(InfoOf(2).released);
    // Only buffer 1 stays in the list.
    ASSERT_EQ(TwSoundListBuffers(list, 4), 1u);
    EXPECT_EQ(list[0].id, 1u);
    first->Release();
    EXPECT_EQ(TwSoundLiveBuffers(), 0u);
    // No buffer 3 was ever made.
    EXPECT_FALSE(TwSoundGetBuffer(3, nullptr));
}

// In a child with its address space capped: a buffer whose memory cannot
// be had refuses Lock and Play; exits 0 when both said DSERR_OUTOFMEMORY.
[[noreturn, maybe_unused]] void LockAndPlayWithoutMemory(IDirectSoundBuffer* buffer) {
    // The first number in /proc/self/statm is the process's total size in pages.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    rlimit limit{};
    // getrlimit fills in the hard limit, which setrlimit is then given back unchanged.
    getrlimit(RLIMIT_AS, &limit);
    // Caps the address space at its present size plus 64 MiB, and the test expects the buffer's
    // memory not to fit in that room.
    limit.rlim_cur = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + 64 * 1024 * 1024;
    setrlimit(RLIMIT_AS, &limit);
    void *p1, *p2;
    DWORD n1, n2;
    // The whole-buffer lock must report DSERR_OUTOFMEMORY instead of crashing.
    const bool lockFailed = buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER) == DSERR_OUTOFMEMORY;
    // Play must fail the same way.
    const bool playFailed = buffer->Play(0, 0, 0) == DSERR_OUTOFMEMORY;
    // The exit code carries the result out of the child: 0 only when both calls gave
    // DSERR_OUTOFMEMORY.
    std::exit(lockFailed && playFailed ? 0 : 1);
}

TEST_F(DirectSoundBuffer, OutOfMemoryIsAFailureNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap allows";
#else
    // DSBSIZE_MAX / 4 frames of 4 bytes come to about DSBSIZE_MAX bytes; creating it succeeds
    // before any cap is set.
    IDirectSoundBuffer* buffer = Make(Pcm(16, 2, 44100), DSBSIZE_MAX / 4);
    // EXPECT_EXIT runs the function in a child process, so the address-space cap never reaches
    // this process.
    EXPECT_EXIT(LockAndPlayWithoutMemory(buffer), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace sound_test
