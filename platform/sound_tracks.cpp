#include "sound_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sound_mixer.h"

namespace twsound {

namespace {

// A channel attenuated by this much (hundredths of a decibel; volume and pan
// together) is silent: DSBVOLUME_MIN is documented as silence.
constexpr LONG kSilentAttenuation = 10000;

// Gain of a channel attenuated by `hundredths` of a decibel.
float Gain(LONG hundredths) {
    if (hundredths >= kSilentAttenuation) return 0.0f;
    return static_cast<float>(std::pow(10.0, -hundredths / 2000.0));
}

// Counts the source frames a stretch of `count` output frames used up (up
// to the end, for a track that stopped there).
void CountPlayed(Track& t, size_t count, uint64_t step, bool stillPlaying, uint64_t before) {
    uint64_t used = count * step;
    const uint64_t end = uint64_t{t.frames} << kFractionBits;
    if (!stillPlaying) used = before < end ? std::min(used, end - before) : 0;
    const uint64_t total = used + t.playedFraction;
    t.framesPlayed += total >> kFractionBits;
    t.playedFraction = static_cast<uint32_t>(total);
}

bool Live(const Track& t) { return !t.released && !t.dead; }

}  // namespace

Track::Track(Mix& mix, uint32_t id, uint32_t deviceId, const DSBUFFERDESC& desc, soundformat::SampleKind kind)
    : mix(mix), id(id), deviceId(deviceId), flags(desc.dwFlags), bytes(desc.dwBufferBytes), format(*desc.lpwfxFormat),
      kind(kind) {
    frames = format.nBlockAlign == 0 ? 0 : bytes / format.nBlockAlign;
    // An extensible format keeps its 22 extra bytes; any other is kept as
    // 18 bytes with no extra ones, as DirectSound gives it back.
    format.cbSize = format.wFormatTag == 0xFFFE ? 22 : 0;
    UpdateGains();
}

Track::~Track() { std::free(memory); }

uint8_t* Track::Memory() {
    if (memory == nullptr) memory = static_cast<uint8_t*>(std::calloc(bytes, 1));
    return memory;
}

DWORD Track::BytePosition() const {
    return static_cast<DWORD>(std::min<uint64_t>(position >> kFractionBits, frames)) * format.nBlockAlign;
}

void Track::SetPosition(DWORD offset) {
    position = format.nBlockAlign == 0 ? 0 : uint64_t{offset / format.nBlockAlign} << kFractionBits;
}

void Track::SetVolume(LONG hundredths) {
    volume = hundredths;
    UpdateGains();
}

void Track::SetPan(LONG hundredths) {
    pan = hundredths;
    UpdateGains();
}

void Track::UpdateGains() {
    const float scale = kind == soundformat::SampleKind::Unsigned8 ? 256.0f : 1.0f;
    gainLeft = Gain(-volume + std::max<LONG>(pan, 0)) * scale;
    gainRight = Gain(-volume + std::max<LONG>(-pan, 0)) * scale;
}

void Track::Play(bool loop) {
    if (frames == 0) return;  // not one whole block: nothing to play
    if (!playing) mix.voices_.push_back(this);
    playing = true;
    looping = loop;
}

void Track::Halt() {
    if (playing) std::erase(mix.voices_, this);
    playing = false;
    looping = false;
}

void Track::Retire() {
    Halt();
    std::free(memory);
    memory = nullptr;
}

TwSoundBufferInfo Track::Info() const {
    TwSoundBufferInfo info{};
    info.id = id;
    info.deviceId = deviceId;
    info.flags = flags;
    info.bytes = bytes;
    info.format = format;
    info.playing = playing;
    info.looping = playing && looping;
    info.lost = lost;
    info.released = released;
    info.dead = dead;
    info.position = BytePosition();
    info.volume = volume;
    info.pan = pan;
    info.framesPlayed = framesPlayed;
    return info;
}

void Mix::Clear() {
    tracks_.clear();
    voices_.clear();
    outputRate_ = 44100;
}

void Mix::SetOutputRate(uint32_t framesPerSecond) {
    outputRate_ = std::clamp<uint32_t>(framesPerSecond, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX);
}

void Mix::Run(int16_t* out, size_t frames) {
    float mix[2 * kChunkFrames];
    while (frames > 0) {
        const size_t count = std::min(frames, kChunkFrames);
        if (out != nullptr) std::fill_n(mix, 2 * count, 0.0f);
        bool someEnded = false;
        for (Track* t : voices_) {
            const uint64_t step = (uint64_t{t->format.nSamplesPerSec} << kFractionBits) / outputRate_;
            Voice voice{t->memory, t->frames, t->kind, t->format.nChannels, t->looping, t->gainLeft, t->gainRight, t->position};
            // A track that never got its memory has nothing to play yet: time passes.
            const bool stillPlaying = MixVoice(voice, out != nullptr && t->memory != nullptr ? mix : nullptr, count, step);
            CountPlayed(*t, count, step, stillPlaying, t->position);
            t->position = voice.position;
            if (!stillPlaying) {
                // Played once to its end: stopped, and back at the start.
                t->playing = false;
                t->looping = false;
                someEnded = true;
            }
        }
        if (someEnded) std::erase_if(voices_, [](const Track* t) { return !t->playing; });
        if (out != nullptr) {
            ToInt16(mix, out, 2 * count);
            out += 2 * count;
        }
        frames -= count;
    }
}

size_t Mix::List(TwSoundBufferInfo* infos, size_t capacity) const {
    size_t n = 0;
    for (const Track* t : tracks_) {
        if (!Live(*t)) continue;
        if (n < capacity) infos[n] = t->Info();
        ++n;
    }
    return n;
}

BOOL Mix::Get(uint32_t id, TwSoundBufferInfo* info) const {
    const Track* t = Find(id);
    if (t == nullptr) return FALSE;
    if (info != nullptr) *info = t->Info();
    return TRUE;
}

}  // namespace twsound
