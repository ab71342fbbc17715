// Which WAV files DirectSound makes a sound buffer for, as one table that
// both builds run: each row is a file, read by the sound module's own WAV
// reader, whose format block and data size go to CreateSoundBuffer with the
// module's flags. The Windows tests ask wine's real DirectSound and must get
// the `wine` column; the native tests ask the stand-in and must get the
// `standIn` column, and `twsim check` must call usable exactly the files
// the stand-in takes. The two columns are equal except where wine takes a
// format that no Windows documents and then plays it wrong (or takes a rate
// outside DirectSound's documented range): there the stand-in refuses, so
// that a builder is warned (docs/formats.md).
//
// A second table says how loud a tone in each kind of sample, and in each
// channel of a buffer of more than two, comes out of the sound device, in
// both builds.
//
// Plain data and helpers only, no test framework.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace format_cases {

// DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC: the sound module's.
constexpr uint32_t kModuleFlags = 0xC2;

// Not an HRESULT: the module's WAV reader refuses the file, so DirectSound
// is never asked.
constexpr int32_t kReaderRefuses = 1;

constexpr int32_t kOk = 0;
constexpr int32_t kInvalidParam = static_cast<int32_t>(0x80070057);      // DSERR_INVALIDPARAM
constexpr int32_t kUnsupported = static_cast<int32_t>(0x80004001);       // DSERR_UNSUPPORTED (E_NOTIMPL)
constexpr int32_t kBadFormat = static_cast<int32_t>(0x88780064);         // DSERR_BADFORMAT
constexpr int32_t kControlUnavail = static_cast<int32_t>(0x8878001E);    // DSERR_CONTROLUNAVAIL

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

// A WAV file: its "fmt " chunk and a tone in its "data" chunk.
struct Spec {
    uint16_t tag = kPcm;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    int blockAlign = -1;       // -1: channels * bits / 8
    int64_t avgBytes = -1;     // -1: rate * block alignment
    int extraSize = -1;        // the cbSize field: -1 for 22 (extensible) or 0
    int fmtSize = -1;          // the "fmt " chunk's size: -1 for 16 (PCM) or 18 + cbSize; else cut or padded to it
    uint16_t validBits = 0;    // extensible: -1 in the field means the container's bits
    uint32_t channelMask = 0;  // extensible
    uint32_t subTag = kPcm;    // extensible: the sub-format GUID's tag (the others of the base GUID)
    bool unknownSubFormat = false;  // extensible: a GUID not of the base family
    uint32_t frames = 2205;
    int64_t dataBytes = -1;    // -1: frames * block alignment
    double frequency = 441.0;  // the tone: 0.1 s is 44.1 whole periods
    double amplitude = 0.5;    // of full scale
    int toneChannel = -1;      // the one channel that sounds; -1 for all
};

inline int BlockAlign(const Spec& s) { return s.blockAlign >= 0 ? s.blockAlign : s.channels * s.bits / 8; }
inline bool IsExtensible(const Spec& s) { return s.tag == kExtensible; }
inline bool IsPcmSamples(const Spec& s) { return s.tag == kPcm || (IsExtensible(s) && s.subTag == kPcm); }
inline bool IsFloatSamples(const Spec& s) { return s.tag == kFloat || (IsExtensible(s) && s.subTag == kFloat); }

namespace detail {

inline void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One sample of value v (of full scale) as the spec's samples hold it;
// zeros for samples of no kind a mixer reads.
inline void PutSample(std::string& out, const Spec& s, double v) {
    const int bytes = s.bits / 8;
    if (IsPcmSamples(s) && s.bits == 8) {
        Put(out, static_cast<uint64_t>(std::lround(128.0 + 127.0 * v)), 1);
    } else if (IsPcmSamples(s) && s.bits % 8 == 0 && s.bits >= 16 && s.bits <= 64) {
        const int valid = s.validBits != 0 && s.validBits < s.bits ? s.validBits : s.bits;
        const double top = std::ldexp(1.0, valid - 1) - 1.0;
        const int64_t value = static_cast<int64_t>(std::llround(v * top));
        Put(out, static_cast<uint64_t>(value) << (s.bits - valid), bytes);
    } else if (IsFloatSamples(s) && s.bits == 32) {
        const float f = static_cast<float>(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Put(out, u, 4);
    } else if (IsFloatSamples(s) && s.bits == 64) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        Put(out, u, 8);
    } else {
        out.append(static_cast<size_t>(bytes), '\0');
    }
}

}  // namespace detail

inline std::string FormatWav(const Spec& s) {
    using detail::Put;
    const int align = BlockAlign(s);
    std::string fmt;
    Put(fmt, s.tag, 2);
    Put(fmt, s.channels, 2);
    Put(fmt, s.rate, 4);
    Put(fmt, s.avgBytes >= 0 ? static_cast<uint64_t>(s.avgBytes) : uint64_t{s.rate} * static_cast<uint32_t>(align), 4);
    Put(fmt, static_cast<uint32_t>(align), 2);
    Put(fmt, s.bits, 2);
    const int extra = s.extraSize >= 0 ? s.extraSize : IsExtensible(s) ? 22 : 0;
    if (s.tag != kPcm || extra != 0 || s.fmtSize > 16) {
        Put(fmt, static_cast<uint32_t>(extra), 2);
        std::string tail;
        if (IsExtensible(s)) {
            Put(tail, s.validBits == 0xFFFF ? s.bits : s.validBits, 2);
            Put(tail, s.channelMask, 4);
            Put(tail, s.subTag, 4);
            static const uint8_t kBaseTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            for (uint8_t b : kBaseTail) tail += static_cast<char>(s.unknownSubFormat ? b ^ 0x5A : b);
        }
        tail.resize(static_cast<size_t>(extra), '\0');
        fmt += tail;
    }
    if (s.fmtSize >= 0) fmt.resize(static_cast<size_t>(s.fmtSize), '\0');

    std::string data;
    if (s.dataBytes >= 0) {
        data.assign(static_cast<size_t>(s.dataBytes), '\0');
    } else if (align > 0 && (IsPcmSamples(s) || IsFloatSamples(s)) && s.bits % 8 == 0 && s.channels * (s.bits / 8) == align) {
        constexpr double kPi = 3.14159265358979323846;
        for (uint32_t n = 0; n < s.frames; ++n) {
            const double v = s.amplitude * std::sin(2.0 * kPi * s.frequency * n / s.rate);
            for (int c = 0; c < s.channels; ++c) detail::PutSample(data, s, s.toneChannel < 0 || s.toneChannel == c ? v : 0.0);
        }
    } else {
        data.assign(static_cast<size_t>(s.frames) * static_cast<size_t>(std::max(align, 1)), '\0');
    }

    std::string body = "WAVEfmt ";
    Put(body, fmt.size(), 4);
    body += fmt;
    if (fmt.size() % 2 != 0) body += '\0';
    body += "data";
    Put(body, data.size(), 4);
    body += data;
    if (data.size() % 2 != 0) body += '\0';
    std::string file = "RIFF";
    Put(file, body.size(), 4);
    return file + body;
}

struct Row {
    const char* name;
    Spec spec;
    int32_t wine;     // wine's real DirectSound, measured
    int32_t standIn;  // the stand-in (and the check)
};

inline void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

inline Spec Pcm(uint16_t bits, uint16_t channels, uint32_t rate = 22050) {
    Spec s;
    s.bits = bits;
    s.channels = channels;
    s.rate = rate;
    return s;
}

inline Spec Float(uint16_t bits, uint16_t channels) {
    Spec s = Pcm(bits, channels, 48000);
    s.tag = kFloat;
    s.frames = 4800;
    s.frequency = 480.0;
    return s;
}

// WAVE_FORMAT_EXTENSIBLE as audio tools write it: a 40-byte "fmt " chunk.
inline Spec Extensible(uint32_t subTag, uint16_t bits, uint16_t channels, uint16_t validBits = 0xFFFF,
                       uint32_t mask = 0x3) {
    Spec s = Pcm(bits, channels, 48000);
    s.tag = kExtensible;
    s.subTag = subTag;
    s.validBits = validBits;
    s.channelMask = mask;
    s.frames = 4800;
    s.frequency = 480.0;
    return s;
}

template <class F>
inline Spec With(Spec s, F change) {
    change(s);
    return s;
}

inline Spec Compressed(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int align, int extra) {
    Spec s = Pcm(bits, channels, rate);
    s.tag = tag;
    s.blockAlign = align;
    s.extraSize = extra;
    s.dataBytes = 4096;
    return s;
}

inline const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // PCM as tools write it (a 16-byte "fmt " chunk).
        {"PCM 8-bit mono", Pcm(8, 1), kOk, kOk},
        {"PCM 8-bit stereo", Pcm(8, 2), kOk, kOk},
        {"PCM 16-bit mono", Pcm(16, 1), kOk, kOk},
        {"PCM 16-bit stereo", Pcm(16, 2, 44100), kOk, kOk},
        {"PCM 24-bit stereo", Pcm(24, 2, 48000), kOk, kOk},
        {"PCM 32-bit stereo", Pcm(32, 2, 48000), kOk, kOk},
        {"PCM 16-bit, 3 channels", Pcm(16, 3), kOk, kOk},
        {"PCM 16-bit, 4 channels", Pcm(16, 4), kOk, kOk},
        {"PCM 16-bit, 6 channels", Pcm(16, 6), kOk, kOk},
        {"PCM 16-bit, 8 channels", Pcm(16, 8), kOk, kOk},
        {"PCM 64-bit (wine crashes playing it)", Pcm(64, 1), kOk, kBadFormat},
        {"PCM 12-bit in 2 bytes", With(Pcm(12, 1), [](Spec& s) { s.blockAlign = 2; }), kInvalidParam, kInvalidParam},
        {"PCM 12-bit in 1 byte", With(Pcm(12, 1), [](Spec& s) { s.blockAlign = 1; }), kInvalidParam, kInvalidParam},
        {"PCM 20-bit stereo in 6 bytes", With(Pcm(20, 2), [](Spec& s) { s.blockAlign = 6; }), kInvalidParam, kInvalidParam},
        {"PCM 4-bit", With(Pcm(4, 1), [](Spec& s) { s.blockAlign = 1; }), kInvalidParam, kInvalidParam},
        {"PCM, no channels", With(Pcm(16, 1), [](Spec& s) { s.channels = 0; s.blockAlign = 2; }), kInvalidParam,
         kInvalidParam},
        {"PCM 16-bit stereo, block alignment 2", With(Pcm(16, 2), [](Spec& s) { s.blockAlign = 2; }), kInvalidParam,
         kInvalidParam},
        {"PCM 16-bit stereo, block alignment 6", With(Pcm(16, 2), [](Spec& s) { s.blockAlign = 6; }), kInvalidParam,
         kInvalidParam},
        {"PCM 16-bit stereo, wrong bytes per second", With(Pcm(16, 2), [](Spec& s) { s.avgBytes = 1000; }), kOk, kOk},
        // The rates DirectSound documents for a buffer, and beyond.
        {"PCM at 100 Hz", With(Pcm(16, 1, 100), [](Spec& s) { s.frames = 100; s.frequency = 10; }), kOk, kOk},
        {"PCM at 200 000 Hz", Pcm(16, 1, 200000), kOk, kOk},
        {"PCM at 99 Hz", With(Pcm(16, 1, 99), [](Spec& s) { s.frames = 99; s.frequency = 9.9; }), kOk, kInvalidParam},
        {"PCM at 200 001 Hz", Pcm(16, 1, 200001), kOk, kInvalidParam},
        {"PCM at 0 Hz", With(Pcm(16, 1, 0), [](Spec& s) { s.dataBytes = 400; }), kInvalidParam, kInvalidParam},
        // The "fmt " chunk's size: the reader takes 16 bytes of PCM's and no more.
        {"PCM, 18-byte fmt chunk", With(Pcm(16, 1), [](Spec& s) { s.fmtSize = 18; }), kOk, kOk},
        {"PCM, 40-byte fmt chunk", With(Pcm(16, 2), [](Spec& s) { s.extraSize = 22; }), kOk, kOk},
        {"PCM, 14-byte fmt chunk", With(Pcm(16, 1), [](Spec& s) { s.fmtSize = 14; }), kReaderRefuses, kReaderRefuses},
        // The data's size.
        {"PCM, no data", With(Pcm(16, 1), [](Spec& s) { s.dataBytes = 0; }), kInvalidParam, kInvalidParam},
        {"PCM, 3 bytes of data", With(Pcm(8, 1), [](Spec& s) { s.dataBytes = 3; }), kInvalidParam, kInvalidParam},
        {"PCM, 4 bytes of data", With(Pcm(16, 1), [](Spec& s) { s.dataBytes = 4; }), kOk, kOk},
        {"PCM 16-bit, 5 bytes of data", With(Pcm(16, 1), [](Spec& s) { s.dataBytes = 5; }), kOk, kOk},
        // IEEE float (an 18-byte "fmt " chunk).
        {"IEEE float 32-bit stereo", Float(32, 2), kOk, kOk},
        {"IEEE float 32-bit, 6 channels", Float(32, 6), kOk, kOk},
        {"IEEE float 64-bit mono (wine plays silence)", Float(64, 1), kOk, kBadFormat},
        {"IEEE float 16-bit (wine plays noise)", Float(16, 1), kOk, kBadFormat},
        {"IEEE float 24-bit (wine plays noise)", Float(24, 1), kOk, kBadFormat},
        {"IEEE float, block alignment 4 for stereo", With(Float(32, 2), [](Spec& s) { s.blockAlign = 4; }), kInvalidParam,
         kInvalidParam},
        // A 16-byte chunk has no room for an extra size: the reader makes it 0.
        {"IEEE float, 16-byte fmt chunk", With(Float(32, 2), [](Spec& s) { s.fmtSize = 16; }), kOk, kOk},
        // WAVE_FORMAT_EXTENSIBLE, as ffmpeg writes 24-bit and float files.
        {"extensible PCM 16-bit stereo", Extensible(kPcm, 16, 2), kOk, kOk},
        {"extensible PCM 24-bit stereo", Extensible(kPcm, 24, 2), kOk, kOk},
        {"extensible PCM 32-bit, 24 valid bits", Extensible(kPcm, 32, 2, 24), kOk, kOk},
        {"extensible PCM 24-bit, 20 valid bits", Extensible(kPcm, 24, 2, 20), kOk, kOk},
        {"extensible PCM 16-bit, valid bits 0", Extensible(kPcm, 16, 2, 0), kOk, kOk},
        {"extensible PCM 16-bit, 24 valid bits", Extensible(kPcm, 16, 2, 24), kInvalidParam, kInvalidParam},
        {"extensible PCM 8-bit mono", Extensible(kPcm, 8, 1, 8, 0x4), kOk, kOk},
        {"extensible PCM 64-bit", Extensible(kPcm, 64, 1, 64, 0x4), kOk, kBadFormat},
        {"extensible IEEE float 32-bit stereo", Extensible(kFloat, 32, 2), kOk, kOk},
        {"extensible IEEE float 64-bit stereo", Extensible(kFloat, 64, 2), kOk, kBadFormat},
        {"extensible PCM 16-bit 5.1", Extensible(kPcm, 16, 6, 16, 0x3F), kOk, kOk},
        {"extensible PCM 16-bit, 6 channels, no speaker mask", Extensible(kPcm, 16, 6, 16, 0), kOk, kOk},
        {"extensible, sub-format IMA ADPCM", Extensible(0x11, 16, 2), kInvalidParam, kInvalidParam},
        {"extensible, unknown sub-format", With(Extensible(kPcm, 16, 2), [](Spec& s) { s.unknownSubFormat = true; }),
         kInvalidParam, kInvalidParam},
        {"extensible, 18-byte fmt chunk (no extension)", With(Extensible(kPcm, 16, 2), [](Spec& s) { s.extraSize = 0; }),
         kInvalidParam, kInvalidParam},
        {"extensible, 10 extra bytes", With(Extensible(kPcm, 16, 2), [](Spec& s) { s.extraSize = 10; }), kInvalidParam,
         kInvalidParam},
        {"extensible, 30 extra bytes", With(Extensible(kPcm, 16, 2), [](Spec& s) { s.extraSize = 30; }), kControlUnavail,
         kControlUnavail},
        // A 16-byte chunk has no room for the extension: no extra bytes.
        {"extensible, 16-byte fmt chunk", With(Extensible(kPcm, 16, 2), [](Spec& s) { s.fmtSize = 16; }), kInvalidParam,
         kInvalidParam},
        // Compressed, as tools write them.
        {"Microsoft ADPCM", Compressed(0x0002, 1, 22050, 4, 512, 32), kUnsupported, kUnsupported},
        {"IMA ADPCM", Compressed(0x0011, 1, 22050, 4, 512, 2), kUnsupported, kUnsupported},
        {"A-law", Compressed(0x0006, 1, 8000, 8, 1, 0), kUnsupported, kUnsupported},
        {"mu-law", Compressed(0x0007, 1, 8000, 8, 1, 0), kUnsupported, kUnsupported},
        {"MPEG layer 3", Compressed(0x0055, 2, 44100, 0, 1, 12), kUnsupported, kUnsupported},
        {"format 0", Compressed(0x0000, 1, 22050, 16, 2, 0), kUnsupported, kUnsupported},
    };
    return rows;
}

// ---------------------------------------------------------------------------
// Levels: a tone of amplitude 0.5 at 1 kHz in one channel (or all), played
// at full volume, centred, and where it comes out: the fraction of full
// scale in the device's left and right channel, measured on wine.

struct Level {
    const char* name;
    Spec spec;
    double left;
    double right;
};

inline void PrintTo(const Level& level, std::ostream* out) { *out << level.name; }

inline Spec LevelTone(Spec s, int channel = -1) {
    s.rate = 48000;
    s.frames = 48000 / 2;
    s.frequency = 1000.0;
    s.amplitude = 0.5;
    s.toneChannel = channel;
    return s;
}

inline const std::vector<Level>& Levels() {
    static const std::vector<Level> levels = {
        // Every kind of sample at its true level (8 bits: 127/128 of it).
        {"PCM 8-bit mono", LevelTone(Pcm(8, 1)), 0.496, 0.496},
        {"PCM 16-bit mono", LevelTone(Pcm(16, 1)), 0.5, 0.5},
        {"PCM 24-bit mono", LevelTone(Pcm(24, 1)), 0.5, 0.5},
        {"PCM 32-bit mono", LevelTone(Pcm(32, 1)), 0.5, 0.5},
        {"IEEE float 32-bit mono", LevelTone(Float(32, 1)), 0.5, 0.5},
        {"extensible PCM 32-bit, 24 valid bits, mono", LevelTone(Extensible(kPcm, 32, 1, 24, 0x4)), 0.5, 0.5},
        {"extensible IEEE float 32-bit mono", LevelTone(Extensible(kFloat, 32, 1, 32, 0x4)), 0.5, 0.5},
        {"PCM 24-bit stereo, left", LevelTone(Pcm(24, 2), 0), 0.5, 0.0},
        {"extensible PCM 24-bit stereo, right", LevelTone(Extensible(kPcm, 24, 2), 1), 0.0, 0.5},
        // More channels than two, mixed down as wine's DirectSound does.
        {"3 channels: the third is not heard", LevelTone(Pcm(16, 3), 2), 0.0, 0.0},
        {"4 channels: front left", LevelTone(Pcm(16, 4), 0), 0.45, 0.0},
        {"4 channels: rear right", LevelTone(Pcm(16, 4), 3), 0.0, 0.05},
        {"5.1: front right", LevelTone(Pcm(16, 6), 1), 0.0, 0.5},
        {"5.1: centre", LevelTone(Pcm(16, 6), 2), 0.35, 0.35},
        {"5.1: low frequencies", LevelTone(Pcm(16, 6), 3), 0.0, 0.0},
        {"5.1: rear left", LevelTone(Pcm(16, 6), 4), 0.12, 0.0},
        {"extensible float 5.1: centre", LevelTone(Extensible(kFloat, 32, 6, 32, 0x3F), 2), 0.35, 0.35},
        {"7.1: side right", LevelTone(Pcm(16, 8), 7), 0.0, 0.12},
    };
    return levels;
}

}  // namespace format_cases
