// libFuzzer target: any bytes as a WAV file through the sound output's whole
// load path into the DirectSound stand-in: LoadWaveFile (the reader, the
// buffer in the file's format, the fill), then playing it once and looping
// through the mixer, losing it and refilling it on the next play, a second
// slot filled through a Lock that hands out two regions, and the pre-kill and
// the new device that makes the buffers again from the open files.
//
// What must hold for any file: no call on a buffer of a released device, no
// file left open once the slots are given back, and a buffer that holds
// exactly the sound the reader reads from the file, however it was filled.
#include <control_mmio.h>
#include <control_sound.h>
#include <control_window.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "sound_output.h"
#include "standard_routines.h"

// The frame the sound output is linked with expects what a module defines;
// the load path itself reads no variables.
ImportTableRecord ImportTable = {kPanelServicesId, nullptr, 0, nullptr};
GaugeHeader** const moduleGaugeTable = nullptr;

namespace {

// Twice the largest file in the corpus: every sound a file can hold fits.
constexpr DWORD kBufferMemoryLimit = 64 * 1024;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

const std::string& InputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("tw_wave_load_fuzz_" + std::to_string(::getpid()) + ".wav")).string();
    static const bool removedAtExit = std::atexit([] { std::remove(InputPath().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

// The sound as a fresh reader reads it from the file: what a filled buffer
// must hold. Nothing when the file cannot be read whole.
bool ReadWholeSound(size_t fileSize, std::vector<BYTE>& sound) {
    WaveFileReader reader;
    if (FAILED(reader.Open(InputPath().c_str()))) return false;
    // No file holds more sound than its own size.
    if (reader.dataChunk.cksize > fileSize) return false;
    sound.assign(reader.dataChunk.cksize, 0);
    UINT bytesRead = 0;
    return SUCCEEDED(reader.Read(static_cast<UINT>(sound.size()), sound.data(), &bytesRead)) &&
           bytesRead == sound.size();
}

uint32_t BufferId(uint16_t slot) {
    TwSoundBufferInfo buffers[4];
    const size_t count = TwSoundListBuffers(buffers, 4);
    // Slots are filled in order and each has at most one live buffer.
    return slot < count ? buffers[slot].id : 0;
}

// The slot's buffer holds the file's sound.
void CheckHoldsSound(uint16_t slot, const std::vector<BYTE>& sound) {
    const uint32_t id = BufferId(slot);
    Check(id != 0, "a buffer for a readable file");
    TwSoundBufferInfo info{};
    Check(TwSoundGetBuffer(id, &info) && info.bytes == bufferSizes[slot] && info.bytes == sound.size(),
          "the buffer is as large as the sound");
    const uint8_t* bytes = TwSoundBufferBytes(id);
    Check(bytes != nullptr && std::memcmp(bytes, sound.data(), sound.size()) == 0, "the buffer holds the sound");
}

void MixSome(size_t frames) {
    static std::vector<int16_t> out(2 * 4096);
    while (frames > 0) {
        const size_t now = frames < 4096 ? frames : 4096;
        TwSoundMix(out.data(), now);
        frames -= now;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TwPlatformResetWindowsAndTimers();
    TwPlatformRegisterWindow("FS98MAIN");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(InputPath().c_str(), "wb");
    if (out == nullptr) return 0;
    if (size != 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    // A sound of exactly DSBSIZE_MAX bytes makes a buffer the stand-in
    // takes for the device probe, which the limit below lets through; any
    // other size above the limit goes the same way through the code.
    {
        WaveFileReader reader;
        if (SUCCEEDED(reader.Open(InputPath().c_str())) && reader.dataChunk.cksize == DSBSIZE_MAX) return 0;
    }

    ResetSoundOutput();
    TwSoundReset();
    // A header may claim up to 256 MB of sound; zeroing and filling that
    // much would take the fuzzer's time for nothing the code does
    // differently. Larger buffers are refused, as on a machine short of
    // memory, which is a path of its own.
    TwSoundLimitBufferMemory(kBufferMemoryLimit);
    Check(InitDirectSound() == S_OK, "a device");

    LoadWaveFile(0, InputPath());
    TwSoundSplitLock(1);
    LoadWaveFile(1, InputPath());
    TwSoundSplitLock(0);
    Check(waveReaders[0] != nullptr && waveReaders[1] != nullptr, "every slot loaded keeps its reader");
    for (uint16_t slot = 0; slot < 2; ++slot) {
        if (soundBuffers[slot] != nullptr) {
            Check(waveReaders[slot]->file != nullptr && waveReaders[slot]->format != nullptr,
                  "a slot with a buffer has an open reader");
        }
    }

    std::vector<BYTE> sound;
    const bool readable = ReadWholeSound(size, sound);
    if (readable && soundBuffers[0] != nullptr) {
        CheckHoldsSound(0, sound);
        CheckHoldsSound(1, sound);
    }

    // Played once and looping, at the ends of the volume and pan ranges.
    SetBufferVolume(0, -600);
    SetBufferPan(0, 10000);
    PlayBuffer(0, 0);
    SetBufferVolume(1, 0);
    SetBufferPan(1, -10000);
    PlayBuffer(1, 1);
    MixSome(1024);
    StopBuffer(1, 1);

    // Lost, then refilled from the open file by the next play.
    if (soundBuffers[0] != nullptr) {
        Check(TwSoundLoseBuffer(BufferId(0), 2), "the buffer can be lost");
        PlayBuffer(0, 1);
        MixSome(512);
        if (readable) CheckHoldsSound(0, sound);
        StopBuffer(0, 1);
    }

    // Pre-kill, and the next device makes the buffers again.
    FreeDirectSound();
    Check(TwSoundLiveBuffers() == 0 && TwSoundLiveDevices() == 0, "pre-kill leaves nothing alive");
    Check(InitDirectSound() == S_OK, "a second device");
    RecreateBuffers();
    if (readable && soundBuffers[0] != nullptr) CheckHoldsSound(0, sound);
    PlayBuffer(0, 0);
    MixSome(256);

    ResetSoundOutput();
    Check(TwSoundFaultCount() == 0, "no call on a buffer of a released device");
    Check(TwPlatformOpenMmioCount() == 0, "no file left open");
    // The stand-in's records and tombstones go too: an input that leaves
    // more allocated than it found makes libFuzzer run it a second time to
    // look for a leak.
    TwSoundReset();
    return 0;
}
