// The worst sound folders a builder can hand the module: a hundred sounds of
// 10 MB, paths at and beyond MAX_PATH, a log file that cannot be written,
// WAV files deleted or cut short under the module, a configuration of
// megabytes and one of ten thousand items. Each ends in defined behaviour,
// a log line and fewer sounds, never a crash, a hang or anything left open;
// under AddressSanitizer nothing is read or written past a buffer.
#include <gtest/gtest.h>

#include <control_files.h>
#include <control_mmio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "sound_calls.h"
#include "sound_cases.h"
#include "sound_host.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How many lines of the log file end with `tail`: for logs too long to read
// back message by message.
size_t CountLines(const fs::path& log, const std::string& tail) {
    const std::vector<std::string> lines = LogLines(ReadBytes(log));
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }));
}

// The module is unloaded (its stop routine runs) and nothing it held is
// left: no device, no buffer, no open file; no call ever reached a buffer
// of a released device.
void ExpectNothingLeftAfterUnload(SoundHost& host) {
    host.sim().UnloadModule(host.module());
    EXPECT_EQ(TwSoundLiveBuffers(), 0u);
    EXPECT_EQ(TwSoundLiveDevices(), 0u);
    EXPECT_EQ(TwPlatformOpenFileCount(), 0);
    EXPECT_EQ(TwPlatformOpenMmioCount(), 0);
    EXPECT_EQ(TwSoundFaultCount(), 0u) << (TwSoundFaultCount() != 0 ? TwSoundFault(0) : "");
}

// The amplitude of `frequency` in the left channel of the updates' sound the
// host captured (captured from time 0, it starts with the silence before
// the first update).
double Heard(const SoundHost& host, double frequency) {
    const Sim& sim = host.sim();
    const std::vector<int16_t>& audio = sim.audio();
    const bool fromTheStart = audio.size() / 2 == sim.AudioFrameOf(sim.updates() + 1);
    const size_t first = fromTheStart ? sim.AudioFrameOf(1) : 0;
    return ToneAmplitude(audio, 0, frequency, sim.audioRate(), first, audio.size() / 2 - first);
}

// ---------------------------------------------------------------- 100 items of 10 MB

constexpr uint32_t kTenMegabytes = 10u << 20;

// 10 MB of sound data (16-bit mono, 22050 Hz: about four minutes) of one tone.
std::string TenMegabyteTone(double frequency) {
    std::string data(kTenMegabytes, '\0');
    for (size_t n = 0; n < kTenMegabytes / 2; ++n) {
        const double value = 0.25 * 32767.0 * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / 22050);
        const auto sample = static_cast<int16_t>(std::lround(value));
        std::memcpy(&data[2 * n], &sample, 2);
    }
    return WavFile(1, 1, 22050, 16, data);
}

TEST(HundredLargeSounds, AllLoadPlayTogetherAndAreFreedOnUnload) {
    SoundHost host;
    // Four files of different tones, each linked under 25 names: item i
    // plays tone i % 4.
    const double tones[] = {300, 500, 700, 1100};
    for (int t = 0; t < 4; ++t) host.Write("tone" + std::to_string(t) + ".wav", TenMegabyteTone(tones[t]));
    std::string config = "[sounditems]\n";
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big%02d.wav", i);
        fs::create_hard_link(host.soundFolder() / ("tone" + std::to_string(i % 4) + ".wav"), host.soundFolder() / name);
        config += "Big" + std::to_string(i) + ", " + name + "\n";
    }
    host.WriteConfig(config);
    host.Load();

    const std::vector<TwSoundBufferInfo> buffers = host.Buffers();
    ASSERT_EQ(buffers.size(), 100u);
    for (const TwSoundBufferInfo& buffer : buffers) EXPECT_EQ(buffer.bytes, kTenMegabytes);
    EXPECT_EQ(TwPlatformOpenMmioCount(), 100);  // every slot keeps its file for a refill
    const fs::path log = host.soundFolder() / "logfile.txt";
    EXPECT_EQ(CountLines(log, "10485760 bytes allocated to the buffer."), 100u);
    EXPECT_EQ(CountLines(log, "Memory to buffer copy.... succeeded."), 100u);
    EXPECT_EQ(CountLines(log, "FAILED."), 0u);
    EXPECT_EQ(CountLines(log, "OUT OF MEMORY!!!"), 0u);

    // Three of them at once, the last two far into the table: each is heard.
    host.Set("Big0", 1);
    host.Set("Big97", 2);
    host.Set("Big98", 1);
    host.sim().CaptureAudio(true);
    host.Update(9);
    EXPECT_EQ(host.Get("Big97"), -1);
    EXPECT_NEAR(Heard(host, tones[0]), 0.25, 0.03);
    EXPECT_NEAR(Heard(host, tones[1]), 0.25, 0.03);
    EXPECT_NEAR(Heard(host, tones[2]), 0.25, 0.03);
    EXPECT_LT(Heard(host, tones[3]), 0.01);

    ExpectNothingLeftAfterUnload(host);
}

// ---------------------------------------------------------------- MAX_PATH

// A folder path of exactly `length` characters: `base` and folders of at
// most 200 characters below it.
std::string FolderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        const size_t remaining = length - path.size();  // a separator and the name
        size_t name = std::min<size_t>(remaining - 1, 200);
        if (remaining - 1 - name == 1) --name;  // a rest of 1 would leave no room for a name
        path += '/' + std::string(name, 'd');
    }
    return path;
}

class LongPaths : public ::testing::Test {
protected:
    std::string Base() const { return host.soundFolder().parent_path().parent_path().parent_path().string(); }

    // A simulator folder `simFolder` with a sound folder holding a
    // configuration, the WAV file `wavName`, and an empty log file.
    void Install(const std::string& simFolder, const std::string& wavName) {
        const fs::path sound = fs::path(simFolder) / "Sound" / "Tarnwick_HX8";
        WriteBytes(sound / "twsound.cfg", "[sounditems]\nSound, " + wavName + "\n");
        WriteBytes(sound / wavName, ToneWav({.frequency = 600, .seconds = 0.5}));
        WriteBytes(sound / "logfile.txt", "");
        TwPlatformSetExecutablePath((simFolder + "/fs.exe").c_str());
    }

    SoundHost host;
};

TEST_F(LongPaths, TheLongestPathsWindowsOpensStillWork) {
    // The configuration, the log and the WAV file at 259 characters, the
    // most a Windows path may have (MAX_PATH with its terminating zero): the
    // sound folder at 247, and names of 11 characters below it.
    const std::string suffix = "\\Sound\\Tarnwick_HX8\\twsound.cfg";
    const std::string simFolder = FolderOfLength(Base(), MAX_PATH - 1 - suffix.size());
    const std::string wavName = "sound01.wav";  // as long as "twsound.cfg"
    Install(simFolder, wavName);
    const std::string soundFolder = simFolder + "\\Sound\\Tarnwick_HX8";
    ASSERT_EQ(soundFolder.size(), 247u);
    const std::string wavPath = soundFolder + "\\" + wavName;
    ASSERT_EQ(wavPath.size(), 259u);

    host.Load();
    host.Set("Sound", 1);
    host.Update();
    EXPECT_EQ(host.Get("Sound"), -1);
    ASSERT_EQ(host.Buffers().size(), 1u);
    EXPECT_TRUE(host.Buffers().front().playing);
    std::string unmatched;
    const std::vector<LogEntry> log =
        ParseLog(ReadBytes(fs::path(simFolder) / "Sound" / "Tarnwick_HX8" / "logfile.txt"), &unmatched);
    EXPECT_EQ(unmatched, "");
    EXPECT_NE(std::find(log.begin(), log.end(), LogEntry(6, wavPath)), log.end());  // the whole path, not cut
    EXPECT_NE(std::find(log.begin(), log.end(), LogEntry(32, wavPath)), log.end());
    ExpectNothingLeftAfterUnload(host);
}

TEST_F(LongPaths, AWavFilePathOfMaxPathCharactersIsNotFound) {
    // The same sound folder; a WAV name one character longer gives a path of
    // 260 characters, which Windows does not open: the item is dropped with
    // message 5, as for a missing file, and the configuration still reads.
    const std::string suffix = "\\Sound\\Tarnwick_HX8\\twsound.cfg";
    const std::string simFolder = FolderOfLength(Base(), MAX_PATH - 1 - suffix.size());
    const std::string wavName = "sound012.wav";
    Install(simFolder, wavName);
    const std::string wavPath = simFolder + "\\Sound\\Tarnwick_HX8\\" + wavName;
    ASSERT_EQ(wavPath.size(), 260u);

    host.Load();
    host.Set("Sound", 1);
    host.Update();
    EXPECT_EQ(host.Get("Sound"), 1);  // no item took it
    EXPECT_EQ(TwSoundLiveBuffers(), 0u);
    std::string unmatched;
    const std::vector<LogEntry> log =
        ParseLog(ReadBytes(fs::path(simFolder) / "Sound" / "Tarnwick_HX8" / "logfile.txt"), &unmatched);
    EXPECT_EQ(unmatched, "");
    EXPECT_NE(std::find(log.begin(), log.end(), LogEntry(5, wavPath)), log.end());
    ExpectNothingLeftAfterUnload(host);
}

class ExecutablePathBeyondMaxPath : public LongPaths, public ::testing::WithParamInterface<size_t> {};

TEST_P(ExecutablePathBeyondMaxPath, FindsNothingAndCreatesNothing) {
    // The simulator's folder alone is 259 characters or more: its
    // executable's path comes back cut to 259, at the end of the folder's
    // name or inside a name, and the module looks in a folder above the
    // right one. (On Windows no file below such a folder could be opened
    // anyway.) Under AddressSanitizer, a write past the module's MAX_PATH
    // buffer would end the test.
    const std::string simFolder = FolderOfLength(Base(), GetParam());
    Install(simFolder, "sound.wav");
    auto entries = [&] {
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(Base()); it != fs::recursive_directory_iterator(); ++it) ++n;
        return n;
    };
    const size_t before = entries();

    host.Load();
    host.Set("Sound", 1);
    host.Update(2);
    EXPECT_EQ(host.Get("Sound"), 1);  // no item took it
    EXPECT_EQ(TwSoundLiveBuffers(), 0u);
    EXPECT_EQ(TwSoundLiveDevices(), 1u);  // the device does not depend on the folder
    EXPECT_EQ(TwPlatformOpenFileCount(), 0);
    EXPECT_EQ(ReadBytes(fs::path(simFolder) / "Sound" / "Tarnwick_HX8" / "logfile.txt"), "");
    EXPECT_EQ(entries(), before);  // no sound folder made anywhere
    ExpectNothingLeftAfterUnload(host);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ExecutablePathBeyondMaxPath, ::testing::Values(259u, 300u, 1000u),
                         [](const auto& info) { return "Folder" + std::to_string(info.param); });

// ---------------------------------------------------------------- read-only log

// Puts the permissions back before the host removes its folder (a user who
// is not root could not empty a read-only folder).
struct Permissions {
    fs::path path;
    fs::perms saved;
    Permissions(fs::path p, fs::perms now) : path(std::move(p)), saved(fs::status(path).permissions()) {
        fs::permissions(path, now);
    }
    ~Permissions() { fs::permissions(path, saved); }
};

TEST(ReadOnlyLog, LoggingIsOnButEveryMessageIsDroppedAndSoundsStillPlay) {
    SoundHost host;
    host.WriteConfig("[sounditems]\nSound, sound.wav\n");
    host.Write("sound.wav", ToneWav({.frequency = 600, .seconds = 0.5}));
    const fs::path log = host.soundFolder() / "logfile.txt";
    const std::string moduleLog = host.moduleSoundFolder() + "\\logfile.txt";
    // The folder and the file read-only; the stand-in refuses writing even
    // to root, as Windows does for a file with the read-only attribute.
    TwPlatformSetReadOnly(moduleLog.c_str(), TRUE);
    Permissions file(log, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Permissions folder(host.soundFolder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    host.Load();
    EXPECT_EQ(TwPlatformOpenFileCount(), 0);  // the set-up's test opening is closed at the first message
    host.Set("Sound", 1);
    host.sim().CaptureAudio(true);
    host.Update(5);
    EXPECT_EQ(host.Get("Sound"), -1);
    EXPECT_NEAR(Heard(host, 600), 0.5, 0.05);
    EXPECT_EQ(ReadBytes(log), "");
    EXPECT_EQ(TwPlatformOpenFileCount(), 0);

    // Logging was decided on at set-up: once the file can be written, the
    // next messages land in it.
    TwPlatformSetReadOnly(moduleLog.c_str(), FALSE);
    fs::permissions(log, fs::perms::owner_write, fs::perm_options::add);
    host.Set("Sound", 0);
    host.Update();
    const LogEntry stop(4, host.moduleSoundFolder() + "\\sound.wav", "Play command is... Stop");
    EXPECT_EQ(host.Log(), (std::vector<LogEntry>{stop, 56, 58}));
    ExpectNothingLeftAfterUnload(host);
}

// ---------------------------------------------------------------- WAV file changed after loading

struct ChangedFile {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool panelReload;           // the buffer is made again on a new device; else it is lost
    std::vector<int> refillLog;  // what making or filling the buffer again logs
    bool soundsAgain;           // the sound is heard on the next play
};

void PrintTo(const ChangedFile& c, std::ostream* out) { *out << c.name; }

class ChangedAfterLoading : public ::testing::TestWithParam<ChangedFile> {};

// A file deleted while the module holds it open is still read through the
// open handle; on Windows the deletion itself fails while the reader holds
// the file (it is not shared for deleting), and the refill reads it as here.
// A file cut short while held has lost what the refill needs: the reader's
// I/O buffer still holds the start of the sound (Windows keeps it the same
// way), and the read fails where it has to go back to the file.
TEST_P(ChangedAfterLoading, RefillsFromWhatIsLeftOrGivesUpWithALogLine) {
    const ChangedFile& c = GetParam();
    SoundHost host;
    host.WriteConfig("[sounditems]\nSound, sound.wav\n");
    // Longer than the reader's I/O buffer (8 kB), so that a refill reads
    // from the file itself.
    const std::string wav = ToneWav({.frequency = 600, .seconds = 0.5});
    host.Write("sound.wav", wav);
    host.Load();
    c.change(host.soundFolder() / "sound.wav");
    host.ClearLog();

    // Where the sound comes from again: a new device's buffer made from
    // the reader at once, or the lost buffer refilled when it is played.
    std::vector<int> playLog = {4, 14, 60, 62, 52, 59, 64};
    if (c.panelReload) {
        host.sim().RemoveGauge(host.gauge());
        host.Place();
        std::vector<int> reloadLog = {28, 29, 20, 21, 23, 25, 2};
        reloadLog.insert(reloadLog.end(), c.refillLog.begin(), c.refillLog.end());
        EXPECT_EQ(Numbers(host.Log()), reloadLog);
        host.ClearLog();
        playLog.push_back(55);
    } else {
        ASSERT_TRUE(TwSoundLoseBuffer(LiveBuffer(0), 0));
        playLog.insert(playLog.end(), c.refillLog.begin(), c.refillLog.end());
    }
    host.Set("Sound", 1);
    host.sim().CaptureAudio(true);
    host.Update(5);
    EXPECT_EQ(host.Get("Sound"), -1);  // taken, whatever became of it
    EXPECT_EQ(Numbers(host.Log()), playLog);
    if (c.soundsAgain) {
        EXPECT_NEAR(Heard(host, 600), 0.5, 0.05);
        EXPECT_EQ(0, std::memcmp(TwSoundBufferBytes(LiveBuffer(0)), wav.data() + 44, wav.size() - 44));
    } else {
        EXPECT_LT(Heard(host, 600), 0.01);
    }
    // The slot stays usable: another play is taken.
    host.Set("Sound", 1);
    host.Update();
    EXPECT_EQ(host.Get("Sound"), -1);
    ExpectNothingLeftAfterUnload(host);
}

const std::vector<int> kGoodRefill = {36, 39, 41, 42, 43, 44, 55};
const std::vector<int> kFailedRefill = {36, 38, 54};
const std::vector<int> kGoodRemake = {30, 32, 34, 35, 36, 39, 41, 42, 43, 44};
const std::vector<int> kFailedRemake = {30, 32, 34, 35, 36, 38};

auto Delete = [](const fs::path& p) { fs::remove(p); };
auto CutTo = [](uintmax_t size) { return [size](const fs::path& p) { fs::resize_file(p, size); }; };

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedAfterLoading,
    ::testing::Values(ChangedFile{"DeletedThenLost", Delete, false, kGoodRefill, true},
                      ChangedFile{"CutInsideItsDataThenLost", CutTo(44 + 1000), false, kFailedRefill, false},
                      ChangedFile{"EmptiedThenLost", CutTo(0), false, kFailedRefill, false},
                      ChangedFile{"DeletedThenPanelReloaded", Delete, true, kGoodRemake, true},
                      ChangedFile{"CutInsideItsDataThenPanelReloaded", CutTo(44 + 1000), true, kFailedRemake, false},
                      ChangedFile{"EmptiedThenPanelReloaded", CutTo(0), true, kFailedRemake, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- huge configurations

TEST(HugeConfiguration, MegabytesOfJunkAroundAnItemLineOfFourMegabytes) {
    SoundHost host;
    host.Write("sound.wav", ToneWav({.frequency = 600, .seconds = 0.5}));
    std::string config = "[general]\nmastercontroller=Master\n";
    // Lines that set nothing.
    for (int i = 0; i < 20000; ++i) config += "nokey" + std::to_string(i) + "=value, with, commas\n";
    config += "[sounditems]\n";
    // One item line of 4 MB: its first three tokens count, the 800 000
    // after them are ignored.
    config += "Big, sound.wav, -600";
    for (int i = 0; i < 800000; ++i) config += ",junk";
    config += "\n";
    // Item lines whose WAV files do not exist: each is tried and logged.
    for (int i = 0; i < 20000; ++i) config += "Junk" + std::to_string(i) + ", missing" + std::to_string(i) + ".wav\n";
    // Lines the parser never sees whole: only bytes from 0x80 up and NULs
    // (dropped), lines too short, lines without a comma, tabs and CRs.
    for (int i = 0; i < 20000; ++i) {
        config += std::string(40, '\xE9') + std::string(10, '\0') + "\n";
        config += "a,b\n\t \r\n";
        config += "no comma on this line at all " + std::to_string(i) + "\r\n";
    }
    config += "Small, sound.wav, -300\n";
    config += "[afterwards]\nLater, sound.wav\n";
    ASSERT_GT(config.size(), 6u << 20);
    host.WriteConfig(config);

    host.Load();
    const std::vector<TwSoundBufferInfo> buffers = host.Buffers();
    ASSERT_EQ(buffers.size(), 2u);  // Big and Small, nothing else
    const fs::path log = host.soundFolder() / "logfile.txt";
    EXPECT_EQ(CountLines(log, ".... NOT FOUND."), 20000u);
    EXPECT_EQ(CountLines(log, ".... found."), 2u);
    EXPECT_EQ(host.Get("Junk19999"), -1);  // a dropped item's variable is reset all the same
    EXPECT_FALSE(host.Get("Later").has_value());

    host.Set("Big", 1);
    host.Set("Small", 1);
    host.Update();
    EXPECT_EQ(host.Get("Big"), -1);
    EXPECT_EQ(host.Get("Small"), -1);
    // Each at its own configured volume.
    EXPECT_TRUE(host.Buffers()[0].playing);
    EXPECT_EQ(host.Buffers()[0].volume, -600);
    EXPECT_TRUE(host.Buffers()[1].playing);
    EXPECT_EQ(host.Buffers()[1].volume, -300);
    ExpectNothingLeftAfterUnload(host);
}

TEST(HugeConfiguration, TenThousandItemsFillTheHundredSlotsAndTheRestAreOnlyRead) {
    SoundHost host;
    host.Write("sound.wav", ToneWav({.frequency = 600, .seconds = 0.1}));
    std::string config = "[sounditems]\n";
    for (int i = 0; i < 10000; ++i) config += "Item" + std::to_string(i) + ", sound.wav\n";
    host.WriteConfig(config);

    host.Load();
    EXPECT_EQ(host.Buffers().size(), 100u);
    EXPECT_EQ(TwPlatformOpenMmioCount(), 100);
    const fs::path log = host.soundFolder() / "logfile.txt";
    EXPECT_EQ(CountLines(log, ".... found."), 10000u);  // every item line is read
    EXPECT_EQ(CountLines(log, "Load wavfile call initiated."), 1u);
    EXPECT_EQ(CountLines(log, "Entering LoadWaveFile()."), 100u);  // only the stored ones are loaded
    for (int i : {0, 99, 100, 5000, 9999}) EXPECT_EQ(host.Get("Item" + std::to_string(i)), -1) << i;

    // Only the first hundred have slots: a command to any other is never taken.
    for (int i : {99, 100, 9999}) host.Set("Item" + std::to_string(i), 1);
    host.Update();
    EXPECT_EQ(host.Get("Item99"), -1);
    EXPECT_EQ(host.Get("Item100"), 1);
    EXPECT_EQ(host.Get("Item9999"), 1);
    EXPECT_TRUE(host.Buffers()[99].playing);
    ExpectNothingLeftAfterUnload(host);
}

}  // namespace
