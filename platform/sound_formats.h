// Which formats DirectSound makes a static sound buffer for, with the sound
// module's flags (volume, pan, static), and why it refuses the others.
//
// One rule for everybody who must know it: the DirectSound stand-in answers
// CreateSoundBuffer with it, its mixer decodes the samples it names, and
// `twsim check` gives its verdict from it. The rule is what wine's real
// DirectSound answers, measured (docs/formats.md has the table), except
// where wine takes a format no Windows documents and then plays it wrong:
// there the stand-in refuses, so that a builder hears of it before a pilot
// does.
//
// Builds for Linux (the stand-in's <dsound.h>) and for Windows (the
// system's), where the checker falls back on it when no sound device can be
// had.
#pragma once

#include <dsound.h>

#include <cstdint>
#include <string>

namespace soundformat {

// How an accepted buffer's samples are stored.
enum class SampleKind : uint8_t {
    None,       // refused
    Unsigned8,  // 128 is silence
    Signed16,
    Signed24,   // three bytes, little-endian
    Signed32,
    Float32,    // IEEE float, 1.0 is full scale
};

struct Verdict {
    HRESULT result = DS_OK;
    SampleKind kind = SampleKind::None;  // accepted: how the samples are stored
    std::string reason;  // refused: why, and what to do, in a builder's words
    std::string note;    // accepted: where a Windows version may refuse it or play it otherwise
};

// DirectSound's answer to CreateSoundBuffer for `format` (a format block of
// 18 bytes and the cbSize extra bytes after them, as the module hands it
// over) and `bufferBytes` bytes. A null format is refused.
Verdict Judge(const WAVEFORMATEX* format, DWORD bufferBytes);

// The format's name as a builder knows it: "PCM", "IEEE float",
// "extensible PCM", "IMA ADPCM", "format 4660", ...
std::string Name(const WAVEFORMATEX& format);

// For an extensible format block (cbSize 22 or more): the valid bits of
// each sample and the speaker mask. Zero for any other block.
uint16_t ValidBits(const WAVEFORMATEX& format);
uint32_t ChannelMask(const WAVEFORMATEX& format);

// The DirectSound error's name ("DSERR_INVALIDPARAM", "E_NOTIMPL", ...),
// or the code in hexadecimal.
std::string ResultName(HRESULT result);

// How DirectSound (wine's, measured) mixes `channels` channels down to the
// two of the sound device: the weight of each source channel in the left
// and in the right output. A mono buffer feeds both at full weight; for 4,
// 6 and 8 channels the rear, side and centre channels are mixed in (the
// low-frequency channel is not); any other count plays its first two
// channels only.
struct Downmix {
    float left;
    float right;
};
Downmix DownmixWeight(uint16_t channels, uint16_t channel);

}  // namespace soundformat
