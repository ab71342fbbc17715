// The format table (tests/cases/format_cases.h) against the DirectSound
// stand-in: each file through the module's own WAV reader into
// CreateSoundBuffer with the module's flags, and each kind of sample played
// and found in the mixer's output at its level.
#include "format_cases.h"
#include "sound_fixture.h"
#include "sound_formats.h"
#include "wave_reader.h"
#include "wave_test_support.h"

#include <algorithm>
#include <vector>

namespace {

using format_cases::Level;
using format_cases::Row;
using sound_test::SoundTest;

wave_cases::Bytes BytesOf(const std::string& text) { return wave_cases::Bytes(text.begin(), text.end()); }

class FormatTable : public SoundTest, public ::testing::WithParamInterface<Row> {};

TEST_P(FormatTable, TheStandInAnswersAsTheTableSays) {
    const Row& row = GetParam();
    wave_test::TempFolder folder;
    const std::string path = folder.Write("row.wav", BytesOf(format_cases::FormatWav(row.spec)));
    WaveFileReader reader;
    if (FAILED(reader.Open(path.c_str()))) {
        EXPECT_EQ(row.standIn, format_cases::kReaderRefuses);
        return;
    }
    DSBUFFERDESC desc = sound_test::Desc(format_cases::kModuleFlags, reader.dataChunk.cksize, reader.format);
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT created = device->CreateSoundBuffer(&desc, &buffer, nullptr);
    EXPECT_EQ(created, row.standIn) << soundformat::ResultName(created) << " where the table says "
                                    << soundformat::ResultName(row.standIn);
    const soundformat::Verdict verdict = soundformat::Judge(reader.format, reader.dataChunk.cksize);
    // A refusal always comes with its reason; an acceptance with none.
    EXPECT_EQ(verdict.reason.empty(), verdict.result == DS_OK) << verdict.reason;
    if (buffer != nullptr) {
        EXPECT_EQ(buffer->Release(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FormatTable, ::testing::ValuesIn(format_cases::Rows()));

// Plays a file through the stand-in as the module does (its reader, a
// buffer with the module's flags, filled whole) and measures the 1 kHz
// tone in the device's left and right channel, as a fraction of full scale.
class FormatSound : public SoundTest {
protected:
    void Measure(const format_cases::Spec& spec, LONG pan, double& left, double& right) {
        TwSoundSetOutputRate(48000);
        wave_test::TempFolder folder;
        const std::string path = folder.Write("tone.wav", BytesOf(format_cases::FormatWav(spec)));
        WaveFileReader reader;
        ASSERT_EQ(reader.Open(path.c_str()), S_OK);
        const DWORD bytes = reader.dataChunk.cksize;
        DSBUFFERDESC desc = sound_test::Desc(format_cases::kModuleFlags, bytes, reader.format);
        IDirectSoundBuffer* buffer = nullptr;
        ASSERT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        std::vector<uint8_t> sound(bytes);
        UINT read = 0;
        ASSERT_EQ(reader.Read(bytes, sound.data(), &read), S_OK);
        Fill(buffer, sound);
        ASSERT_EQ(buffer->SetPan(pan), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        // 0.4 s of the 0.5 s tone: 400 whole periods.
        const std::vector<int16_t> out = Mix(48000 * 4 / 10);
        left = sound_test::AmplitudeAt(sound_test::Channel(out, 0), 1000, 48000) / 32768;
        right = sound_test::AmplitudeAt(sound_test::Channel(out, 1), 1000, 48000) / 32768;
        buffer->Release();
    }
};

class FormatLevels : public FormatSound, public ::testing::WithParamInterface<Level> {};

TEST_P(FormatLevels, ATonePlaysAtItsTrueLevelInTheChannelsDirectSoundMixesItTo) {
    const Level& level = GetParam();
    double left = -1, right = -1;
    Measure(level.spec, DSBPAN_CENTER, left, right);
    EXPECT_NEAR(left, level.left, 0.005);
    EXPECT_NEAR(right, level.right, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormatLevels, ::testing::ValuesIn(format_cases::Levels()));

// The pan of a buffer of more than two channels acts on the mixed-down
// sound, as on a stereo one: the 5.1 centre panned left by 50 dB.
TEST_F(FormatSound, PanActsOnTheMixedDownSound) {
    double left = -1, right = -1;
    Measure(format_cases::LevelTone(format_cases::Pcm(16, 6), 2), -5000, left, right);
    EXPECT_NEAR(left, 0.35, 0.005);
    EXPECT_NEAR(right, 0.35 * std::pow(10.0, -2.5), 0.0003);
}

}  // namespace
