/*
 * Writes 16-bit stereo PCM WAV files. WavWriter::Open writes a 44-byte header whose sizes are
 * zero, Append adds frames and counts their bytes, and Close seeks back to rewrite the header with
 * the real sizes. A failed write sets failed_, so every later Append and the final Close report
 * failure. WriteWavFile runs Open, Append and Close in that order, and the destructor closes a
 * file left open.
 */
#include "audio_file.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

// The header of a 16-bit stereo PCM WAV file with `dataBytes` of samples:
// RIFF, fmt (16 bytes) and the data chunk's head, 44 bytes.
constexpr size_t kHeaderBytes = 44;

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Four bytes per frame (two channels of two bytes), so at 22050 Hz the byte rate is 88200. The
// RIFF size is 36 plus the data bytes.
void Header(uint8_t (&header)[kHeaderBytes], uint32_t rate, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, static_cast<uint32_t>(kHeaderBytes - 8 + dataBytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutU32(header + 16, 16);
    PutU16(header + 20, 1);  // PCM
    PutU16(header + 22, 2);
    PutU32(header + 24, rate);
    PutU32(header + 28, rate * 4);
    PutU16(header + 32, 4);
    PutU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, dataBytes);
}

// The most sample bytes a WAV file's 32-bit sizes can count.
constexpr uint64_t kMostDataBytes = std::numeric_limits<uint32_t>::max() - kHeaderBytes;

// Samples are written as they lie in memory: 16-bit little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

}  // namespace

bool WriteWavFile(const std::string& path, const std::vector<int16_t>& stereo, uint32_t rate, std::string* error) {
    WavWriter writer;
    // One frame is two samples, so an odd last sample is not written.
    return writer.Open(path, rate, error) && writer.Append(stereo.data(), stereo.size() / 2, error) && writer.Close(error);
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, uint32_t rate, std::string* error) {
    // A file already open is finished first, and any error it gives is not reported.
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        SetError(error, "cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    path_ = path;
    rate_ = rate;
    dataBytes_ = 0;
    failed_ = false;
    // The sizes are written again when the file is closed.
    uint8_t header[kHeaderBytes];
    Header(header, rate_, 0);
    // Open still returns true here; the next Append or Close reports the failure.
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
    return true;
}

bool WavWriter::Append(const int16_t* stereo, size_t frames, std::string* error) {
    if (file_ == nullptr) {
        SetError(error, "no WAV file open");
        return false;
    }
    const uint64_t bytes = uint64_t{frames} * 4;
    // The check comes before writing, so a refused append leaves the file and the count as they
    // were.
    if (dataBytes_ + bytes > kMostDataBytes) {
        SetError(error, "cannot write " + path_ + ": a WAV file holds at most 4 GB of sound");
        return false;
    }
    if (failed_ || std::fwrite(stereo, 4, frames, file_) != frames) {
        failed_ = true;
        SetError(error, "cannot write " + path_ + ": the disk refused part of it");
        return false;
    }
    dataBytes_ += bytes;
    return true;
}

bool WavWriter::Close(std::string* error) {
    if (file_ == nullptr) return true;
    uint8_t header[kHeaderBytes];
    // The cast keeps every byte, because Append never lets dataBytes_ pass kMostDataBytes.
    Header(header, rate_, static_cast<uint32_t>(dataBytes_));
    const bool written = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
                         std::fwrite(header, 1, sizeof header, file_) == sizeof header;
    const bool closed = std::fclose(file_) == 0;
    // file_ is cleared even if fclose fails, so the destructor's Close does nothing.
    file_ = nullptr;
    if (!written || !closed) {
        SetError(error, "cannot finish " + path_ + ": the disk refused part of it");
        return false;
    }
    return true;
}
