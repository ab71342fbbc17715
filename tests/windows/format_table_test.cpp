// The format table (tests/cases/format_cases.h) against wine's real
// DirectSound: each file through the module's own WAV reader into
// CreateSoundBuffer with the module's flags, and each kind of sample played
// and found in what wine mixed into the ALSA file sink, at its level and in
// the channels DirectSound mixes it down to. The native tests hold the
// stand-in to the same table.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "captured_sound.h"
#include "format_cases.h"
#include "wave_reader.h"
#include "wave_test_support.h"

namespace {

using format_cases::Level;
using format_cases::Row;

// One device for the whole program, on a window of its own: opening the
// device again after the last one was released would empty the sink's file.
struct Device {
    HWND window = nullptr;
    IDirectSound* sound = nullptr;
    Device() {
        window = CreateWindowA("STATIC", "format table", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr))) sound = nullptr;
        if (sound != nullptr) sound->SetCooperativeLevel(window, DSSCL_NORMAL);
    }
};

IDirectSound* TheDevice() {
    static Device device;
    return device.sound;
}

wave_cases::Bytes BytesOf(const std::string& text) { return wave_cases::Bytes(text.begin(), text.end()); }

std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(static_cast<uint32_t>(value)));
    return text;
}

class FormatTable : public ::testing::TestWithParam<Row> {};

TEST_P(FormatTable, WinesDirectSoundAnswersAsTheTableSays) {
    const Row& row = GetParam();
    IDirectSound* device = TheDevice();
    ASSERT_NE(device, nullptr) << "no sound device: is the wine prefix's ALSA sink there?";
    wave_test::TempFolder folder;
    const std::string path = folder.Write("row.wav", BytesOf(format_cases::FormatWav(row.spec)));
    WaveFileReader reader;
    if (FAILED(reader.Open(path.c_str()))) {
        EXPECT_EQ(row.wine, format_cases::kReaderRefuses);
        return;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = format_cases::kModuleFlags;
    desc.dwBufferBytes = reader.dataChunk.cksize;
    desc.lpwfxFormat = reader.format;
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT created = device->CreateSoundBuffer(&desc, &buffer, nullptr);
    EXPECT_EQ(Hex(created), Hex(row.wine));
    if (buffer != nullptr) buffer->Release();
}

INSTANTIATE_TEST_SUITE_P(Files, FormatTable, ::testing::ValuesIn(format_cases::Rows()));

// Plays a file as the module does (its reader, a buffer with the module's
// flags, filled whole) and measures the 1 kHz tone in what wine mixed: the
// loudest 20 ms in each channel, as a fraction of full scale.
void Measure(const format_cases::Spec& spec, LONG pan, double& left, double& right) {
    IDirectSound* device = TheDevice();
    ASSERT_NE(device, nullptr);
    wave_test::TempFolder folder;
    const std::string path = folder.Write("tone.wav", BytesOf(format_cases::FormatWav(spec)));
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), S_OK);
    const DWORD bytes = reader.dataChunk.cksize;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = format_cases::kModuleFlags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = reader.format;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    void* first = nullptr;
    DWORD firstBytes = 0;
    ASSERT_EQ(buffer->Lock(0, bytes, &first, &firstBytes, nullptr, nullptr, 0), DS_OK);
    UINT read = 0;
    ASSERT_EQ(reader.Read(firstBytes, static_cast<BYTE*>(first), &read), S_OK);
    buffer->Unlock(first, firstBytes, nullptr, 0);
    ASSERT_EQ(buffer->SetPan(pan), DS_OK);

    const uint64_t before = sound_win::CaptureSize();
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Sleep(600);  // the 0.5 s tone and a margin
    buffer->Stop();
    buffer->Release();
    const std::vector<float> captured = sound_win::CaptureSince(before);
    constexpr size_t kWindow = sound_win::kCaptureRate / 50;  // 20 whole periods
    left = right = 0.0;
    for (size_t at = 0; 2 * (at + kWindow) <= captured.size(); at += kWindow / 2) {
        left = std::max(left, sound_win::ToneAmplitude(captured, 0, 1000, at, kWindow));
        right = std::max(right, sound_win::ToneAmplitude(captured, 1, 1000, at, kWindow));
    }
}

class FormatLevels : public ::testing::TestWithParam<Level> {};

TEST_P(FormatLevels, ATonePlaysAtItsTrueLevelInTheChannelsDirectSoundMixesItTo) {
    const Level& level = GetParam();
    double left = -1, right = -1;
    Measure(level.spec, DSBPAN_CENTER, left, right);
    EXPECT_NEAR(left, level.left, 0.005);
    EXPECT_NEAR(right, level.right, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormatLevels, ::testing::ValuesIn(format_cases::Levels()));

TEST(FormatSound, PanActsOnTheMixedDownSound) {
    double left = -1, right = -1;
    Measure(format_cases::LevelTone(format_cases::Pcm(16, 6), 2), -5000, left, right);
    EXPECT_NEAR(left, 0.35, 0.005);
    EXPECT_NEAR(right, 0.35 * std::pow(10.0, -2.5), 0.0003);
}

}  // namespace
