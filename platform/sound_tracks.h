// The sound buffers as the host's mixer plays them, in both builds: the
// DirectSound stand-in's own buffers (dsound.cpp), and in twsim.exe the
// recording wrapper's copies of the real DirectSound's buffers
// (host/win32/recording_dsound.cpp), which are given what the module wrote
// into them and every play, stop, position, volume and pan call it made.
//
// A track holds a buffer's format, its sound memory, where it stands and
// how loud it plays; the mix steps every playing track of every device by
// the host's clock (TwSoundMix) with the rules control_sound.h gives: gain
// and pan, resampling, a track played once stopping at its end.
//
// Everything runs on the host's one thread; nothing here takes a lock.
#pragma once

#include <dsound.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "call_records.h"
#include "sound_formats.h"

namespace twsound {

class Mix;

struct Track {
    // A track of the buffer `desc` describes (with a format DirectSound
    // took, stored as `kind`), numbered `id` on device `deviceId`.
    Track(Mix& mix, uint32_t id, uint32_t deviceId, const DSBUFFERDESC& desc, soundformat::SampleKind kind);
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // Zeros until written; allocated on first need (0 when it cannot be had).
    uint8_t* Memory();
    DWORD BytePosition() const;
    // Moves the play position to the block holding byte `offset`.
    void SetPosition(DWORD offset);
    void SetVolume(LONG hundredths);
    void SetPan(LONG hundredths);
    // Starts it (looping or not) or changes the looping of a playing track;
    // it does not start again from the beginning.
    void Play(bool loop);
    void Halt();
    // Gone for good (released, or its device was): silent, its memory freed.
    void Retire();
    TwSoundBufferInfo Info() const;

    Mix& mix;
    uint32_t id;
    uint32_t deviceId;
    DWORD flags;
    DWORD bytes;
    DWORD frames;         // whole blocks in `bytes`: what plays
    WAVEFORMATEX format;  // its first 18 bytes
    soundformat::SampleKind kind;
    uint8_t* memory = nullptr;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    bool released = false;
    bool dead = false;
    uint64_t position = 0;  // source frames, 32.32
    LONG volume = DSBVOLUME_MAX;
    LONG pan = DSBPAN_CENTER;
    float gainLeft = 1.0f;  // with the 8-bit sample scale folded in
    float gainRight = 1.0f;
    uint64_t framesPlayed = 0;
    uint32_t playedFraction = 0;

private:
    void UpdateGains();
};

// Every track made, by number, and the ones playing, in the order they started.
class Mix {
public:
    // The track takes the next number (NextId) and is kept, by its owner,
    // until Clear.
    uint32_t NextId() const { return static_cast<uint32_t>(tracks_.size() + 1); }
    void Add(Track* track) { tracks_.push_back(track); }
    Track* Find(uint32_t id) const { return id == 0 || id > tracks_.size() ? nullptr : tracks_[id - 1]; }
    // Forgets every track (their owner frees them) and the output rate.
    void Clear();

    uint32_t outputRate() const { return outputRate_; }
    void SetOutputRate(uint32_t framesPerSecond);
    // TwSoundMix: the next `frames` frames of every playing track into `out`
    // (interleaved left, right), or only the time passing when `out` is 0.
    void Run(int16_t* out, size_t frames);

    // TwSoundListBuffers and TwSoundGetBuffer.
    size_t List(TwSoundBufferInfo* infos, size_t capacity) const;
    BOOL Get(uint32_t id, TwSoundBufferInfo* info) const;

private:
    friend struct Track;
    std::vector<Track*> tracks_;  // id - 1
    std::vector<Track*> voices_;  // playing
    uint32_t outputRate_ = 44100;
};

}  // namespace twsound
