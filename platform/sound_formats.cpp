/*
 * Judges a wave format block by what DirectSound takes for a sound buffer, and names formats and
 * results for the texts shown to builders. Judge runs its checks in a fixed order: compressed
 * tags, then zero channels, rate or bits, block alignment, buffer size, the extensible block, the
 * sample kind by bit depth, and last the rate range. The first check that fails returns a Verdict
 * with the HRESULT and a reason that says how to export the file again. A format that passes gets
 * its sample kind and any notes. Name, ValidBits and ChannelMask read the same block, and
 * DownmixWeight gives the stereo weights that ChannelsNote describes.
 */
#include "sound_formats.h"
#include "printf_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace soundformat {
namespace {

constexpr WORD kPcm = 1;
constexpr WORD kFloat = 3;
constexpr WORD kExtensible = 0xFFFE;
// The extra bytes of an extensible format block: valid bits (2), speaker
// mask (4), sub-format GUID (16).
constexpr WORD kExtensibleExtra = 22;
constexpr DWORD kSmallestBuffer = 4;           // DSBSIZE_MIN
constexpr DWORD kLargestBuffer = 0x0FFFFFFF;   // DSBSIZE_MAX
constexpr DWORD kLowestRate = 100;             // DSBFREQUENCY_MIN
constexpr DWORD kHighestRate = 200000;         // DSBFREQUENCY_MAX

// The sub-formats of the extensible format are GUIDs whose first four bytes
// hold a format tag and whose other twelve are these.
constexpr uint8_t kBaseGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The extra bytes start after the seven fields of WAVEFORMATEX (2+2+4+4+2+2+2 = 18 bytes); callers
// must first check cbSize before reading them.
const uint8_t* Extra(const WAVEFORMATEX& f) { return reinterpret_cast<const uint8_t*>(&f) + 18; }

uint32_t Le32(const uint8_t* p) {
    // Little-endian whatever the host; the top byte is widened first so that shifting it by 24
    // does not go into an int's sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The sub-format's tag when it is one of the base GUIDs; -1 otherwise.
long SubFormatTag(const WAVEFORMATEX& f) {
    // The GUID sits 6 bytes into the extras, after the valid bits (2) and the speaker mask (4).
    const uint8_t* guid = Extra(f) + 6;
    if (std::memcmp(guid + 4, kBaseGuidTail, sizeof kBaseGuidTail) != 0) return -1;
    const uint32_t tag = Le32(guid);
    // A tag above 0xFFFF cannot be a WORD format tag.
    return tag <= 0xFFFF ? static_cast<long>(tag) : -1;
}

// 200000 -> "200 000", as the builder reads numbers in the check.
std::string Grouped(unsigned long value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes before each digit that starts a group of three counted from the right:
        // "1234" has 4 digits, so a space comes before index 1, giving "1 234".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// Null for any tag without a name here; callers then fall back to "format N" or to the
// unknown-format reason.
const char* CompressedName(unsigned tag) {
    switch (tag) {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG";
        case 0x0055: return "MPEG layer 3";
        case 0x0160:
        case 0x0161:
        case 0x0162:
        case 0x0163: return "Windows Media Audio";
        case 0x2000: return "AC-3";
        default: return nullptr;
    }
}

Verdict Refuse(HRESULT result, std::string reason) {
    Verdict v;
    v.result = result;
    v.reason = std::move(reason);
    return v;
}

// What is refused for not being uncompressed sound.
Verdict RefuseCompressed(unsigned tag, const char* what) {
    // `what` is "" or "extensible, ", so tag 0x55 with "" reads "compressed (MPEG layer 3): ...".
    if (const char* name = CompressedName(tag)) {
        return Refuse(DSERR_UNSUPPORTED, Printf("%scompressed (%s): DirectSound plays only uncompressed sound; export as PCM",
                                                what, name));
    }
    return Refuse(DSERR_UNSUPPORTED,
                  Printf("%sformat %u (unknown): DirectSound plays only uncompressed sound (PCM or IEEE float); export as PCM",
                         what, tag));
}

// "; " goes only between notes, never before the first.
void AddNote(std::string& notes, const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; }

// The texts for 4, 6 and 8 channels describe the weights DownmixWeight gives; any other count
// above two gets the advice to export as mono or stereo.
std::string ChannelsNote(unsigned channels) {
    switch (channels) {
        case 4: return "4 channels are mixed down to stereo (the rear pair at a tenth of the front), and pan moves the mix";
        case 6: return "6 channels are mixed down to stereo (centre at 0.7, rear at 0.24, the low-frequency channel not heard), "
                       "and pan moves the mix";
        case 8: return "8 channels are mixed down to stereo (centre at 0.7, rear and side at 0.24, the low-frequency channel "
                       "not heard), and pan moves the mix";
        default:
            return Printf("%u channels: DirectSound knows no speaker layout to mix them down by, and wine plays only the first "
                          "two; export as mono or stereo",
                          channels);
    }
}

}  // namespace

uint16_t ValidBits(const WAVEFORMATEX& f) {
    // 0 for any other format or a block too short to hold the field, so nothing is read past
    // cbSize.
    if (f.wFormatTag != kExtensible || f.cbSize < kExtensibleExtra) return 0;
    const uint8_t* e = Extra(f);
    return static_cast<uint16_t>(e[0] | (e[1] << 8));
}

uint32_t ChannelMask(const WAVEFORMATEX& f) {
    if (f.wFormatTag != kExtensible || f.cbSize < kExtensibleExtra) return 0;
    return Le32(Extra(f) + 2);
}

std::string Name(const WAVEFORMATEX& f) {
    if (f.wFormatTag == kPcm) return "PCM";
    if (f.wFormatTag == kFloat) return "IEEE float";
    if (f.wFormatTag == kExtensible) {
        // Too short to hold a sub-format GUID, so it is named without one.
        if (f.cbSize < kExtensibleExtra) return "extensible";
        const long sub = SubFormatTag(f);
        if (sub == kPcm) return "extensible PCM";
        if (sub == kFloat) return "extensible IEEE float";
        // A sub-format that CompressedName knows is named after it, such as "extensible MPEG".
        if (sub >= 0 && CompressedName(static_cast<unsigned>(sub)) != nullptr) {
            return std::string("extensible ") + CompressedName(static_cast<unsigned>(sub));
        }
        return "extensible, unknown sub-format";
    }
    if (const char* name = CompressedName(f.wFormatTag)) return name;
    return Printf("format %u", f.wFormatTag);
}

// Each check relies on the ones before it: frameBytes, for one, needs bits already known to be
// whole bytes.
Verdict Judge(const WAVEFORMATEX* format, DWORD bufferBytes) {
    if (format == nullptr) return Refuse(DSERR_INVALIDPARAM, "no format");
    const WAVEFORMATEX& f = *format;
    // DirectSound mixes only uncompressed sound; it says so before it looks
    // at anything else.
    if (f.wFormatTag != kPcm && f.wFormatTag != kFloat && f.wFormatTag != kExtensible) {
        // This comes before the field checks, so a compressed file always gets the compressed
        // reason, even if its other fields are odd.
        return RefuseCompressed(f.wFormatTag, "");
    }
    if (f.nChannels == 0) return Refuse(DSERR_INVALIDPARAM, "no channels: the format block says 0");
    if (f.nSamplesPerSec == 0) return Refuse(DSERR_INVALIDPARAM, "a sample rate of 0 Hz");
    if (f.wBitsPerSample == 0 || f.wBitsPerSample % 8 != 0) {
        return Refuse(DSERR_INVALIDPARAM, Printf("%u bits per sample: DirectSound takes whole bytes (8, 16, 24 or 32 bits); "
                                                 "export as 16- or 24-bit PCM",
                                                 f.wBitsPerSample));
    }
    // For example, 2 channels of 16 bits take 4 bytes; a block alignment of 4 passes and 2 is
    // refused.
    const unsigned frameBytes = f.nChannels * (f.wBitsPerSample / 8u);
    if (f.nBlockAlign != frameBytes) {
        return Refuse(DSERR_INVALIDPARAM,
                      Printf("block alignment %u where %u %s of %u bits take %u bytes: the format block contradicts itself; "
                             "export the file again",
                             f.nBlockAlign, f.nChannels, f.nChannels == 1 ? "channel" : "channels", f.wBitsPerSample,
                             frameBytes));
    }
    // Both bounds are inclusive: 4 bytes pass, while 3 give "3 bytes of sound data: a sound buffer
    // needs at least 4".
    if (bufferBytes < kSmallestBuffer) {
        return Refuse(DSERR_INVALIDPARAM,
                      Printf("%lu %s of sound data: a sound buffer needs at least %lu", static_cast<unsigned long>(bufferBytes),
                             bufferBytes == 1 ? "byte" : "bytes", static_cast<unsigned long>(kSmallestBuffer)));
    }
    if (bufferBytes > kLargestBuffer) {
        // Grouped prints the limit 0x0FFFFFFF as "268 435 455".
        return Refuse(DSERR_INVALIDPARAM, Printf("%s bytes of sound data: more than DirectSound's largest buffer (%s bytes)",
                                                 Grouped(bufferBytes).c_str(), Grouped(kLargestBuffer).c_str()));
    }

    WORD sampleTag = f.wFormatTag;
    if (f.wFormatTag == kExtensible) {
        // Only a cbSize of exactly 22 goes on: fewer is INVALIDPARAM, and more is CONTROLUNAVAIL.
        if (f.cbSize < kExtensibleExtra) {
            return Refuse(DSERR_INVALIDPARAM,
                          Printf("an extensible format block with %u extra bytes where DirectSound needs 22: the \"fmt \" "
                                 "chunk is cut short; export the file again",
                                 f.cbSize));
        }
        if (f.cbSize > kExtensibleExtra) {
            // Measured: wine refuses the buffer's controls for such a block.
            return Refuse(DSERR_CONTROLUNAVAIL,
                          Printf("an extensible format block with %u extra bytes where DirectSound expects 22: it refuses "
                                 "volume and pan control for it (is the \"fmt \" chunk 40 bytes?); export the file again",
                                 f.cbSize));
        }
        // cbSize is 22 here, so ValidBits reads real bytes; 0 valid bits passes.
        if (ValidBits(f) > f.wBitsPerSample) {
            return Refuse(DSERR_INVALIDPARAM, Printf("%u valid bits in samples of %u bits: the format block contradicts "
                                                     "itself; export the file again",
                                                     ValidBits(f), f.wBitsPerSample));
        }
        // -1 when the GUID's tail differs from the base tail or its tag does not fit a WORD.
        const long sub = SubFormatTag(f);
        if (sub != kPcm && sub != kFloat) {
            if (sub < 0) {
                return Refuse(DSERR_INVALIDPARAM, "extensible with an unknown sub-format: DirectSound plays only "
                                                  "uncompressed sound (PCM or IEEE float); export as PCM");
            }
            Verdict v = RefuseCompressed(static_cast<unsigned>(sub), "extensible, ");
            // RefuseCompressed answers DSERR_UNSUPPORTED; an extensible block's sub-format gets
            // INVALIDPARAM.
            v.result = DSERR_INVALIDPARAM;  // as DirectSound answers for a sub-format
            return v;
        }
        // From here an extensible block is judged as its sub-format; bits and channels still come
        // from the block itself.
        sampleTag = static_cast<WORD>(sub);
    }

    Verdict v;
    const unsigned bits = f.wBitsPerSample;
    if (sampleTag == kPcm) {
        // The bits are already whole bytes, so only 40 bits and more reach the default.
        switch (bits) {
            case 8: v.kind = SampleKind::Unsigned8; break;
            case 16: v.kind = SampleKind::Signed16; break;
            case 24: v.kind = SampleKind::Signed24; break;
            case 32: v.kind = SampleKind::Signed32; break;
            default:
                // Wine takes 40 to 64 bits (and crashes playing 64); no
                // Windows documents them.
                return Refuse(DSERR_BADFORMAT, Printf("%u-bit integer PCM: DirectSound documents 8, 16, 24 and 32 bits only "
                                                      "(wine takes it, and crashes playing 64 bits); export as 16- or 24-bit "
                                                      "PCM",
                                                      bits));
        }
    } else {
        if (bits != 32) {
            // Wine takes them, and plays 64 bits as silence, 8, 16 and 24 as
            // noise.
            return Refuse(DSERR_BADFORMAT, Printf("%u-bit IEEE float: DirectSound documents 32-bit float only (wine takes "
                                                  "it but plays noise or silence); export as 32-bit float or 16-bit PCM",
                                                  bits));
        }
        v.kind = SampleKind::Float32;
    }
    // The range is inclusive (100 and 200 000 Hz pass); it is checked after the sample kind, so a
    // bad bit depth is reported first.
    if (f.nSamplesPerSec < kLowestRate || f.nSamplesPerSec > kHighestRate) {
        // Wine takes any rate; DirectSound documents this range for a buffer.
        return Refuse(DSERR_INVALIDPARAM,
                      Printf("%s Hz: outside DirectSound's range of 100 to 200 000 Hz (wine takes it, Windows need not); "
                             "export at 44 100 or 48 000 Hz",
                             Grouped(f.nSamplesPerSec).c_str()));
    }

    // Only a plain PCM tag counts here, so extensible PCM of 16-bit stereo still gets the note.
    const bool plain = f.wFormatTag == kPcm && (bits == 8 || bits == 16) && f.nChannels <= 2;
    if (!plain) {
        AddNote(v.note, "DirectSound before Windows Vista may refuse it (its software buffers take only 8- and 16-bit PCM "
                        "of one or two channels)");
    }
    // Joined after the note above, because more than two channels are never plain.
    if (f.nChannels > 2) AddNote(v.note, ChannelsNote(f.nChannels));
    return v;
}

std::string ResultName(HRESULT result) {
    switch (result) {
        case DS_OK: return "DS_OK";
        case DSERR_INVALIDPARAM: return "DSERR_INVALIDPARAM";
        case DSERR_BADFORMAT: return "DSERR_BADFORMAT";
        case DSERR_CONTROLUNAVAIL: return "DSERR_CONTROLUNAVAIL";
        case DSERR_UNSUPPORTED: return "DSERR_UNSUPPORTED";
        case DSERR_OUTOFMEMORY: return "DSERR_OUTOFMEMORY";
        case DSERR_NODRIVER: return "DSERR_NODRIVER";
        case DSERR_ALLOCATED: return "DSERR_ALLOCATED";
        case DSERR_INVALIDCALL: return "DSERR_INVALIDCALL";
        case DSERR_UNINITIALIZED: return "DSERR_UNINITIALIZED";
        case DSERR_BUFFERLOST: return "DSERR_BUFFERLOST";
        case DSERR_GENERIC: return "DSERR_GENERIC";
        // Going through uint32_t keeps a negative HRESULT at 8 hex digits even where unsigned long
        // is 64 bits: -1 prints "0xFFFFFFFF".
        default: return Printf("0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(result)));
    }
}

// Returns the {left, right} weights. Mono goes to both sides at full, channel 0 goes left and 1
// goes right, and 4 channels put their fronts at 0.9 and rears at 0.1. A channel not named here,
// such as the third of 3 channels, is silent.
Downmix DownmixWeight(uint16_t channels, uint16_t channel) {
    if (channels == 1) return {1.0f, 1.0f};
    if (channel == 0) return {channels == 4 ? 0.9f : 1.0f, 0.0f};
    if (channel == 1) return {0.0f, channels == 4 ? 0.9f : 1.0f};
    // Channel 2 goes to the left rear, and any other index goes to the right.
    if (channels == 4) return channel == 2 ? Downmix{0.1f, 0.0f} : Downmix{0.0f, 0.1f};
    if (channels == 6 || channels == 8) {
        switch (channel) {
            case 2: return {0.7f, 0.7f};                  // centre
            case 3: return {0.0f, 0.0f};                  // low frequencies
            case 4: case 6: return {0.24f, 0.0f};         // rear, side left
            case 5: case 7: return {0.0f, 0.24f};         // rear, side right
            default: break;
        }
    }
    return {0.0f, 0.0f};
}

}  // namespace soundformat
