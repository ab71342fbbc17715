// twsim.exe, the checker a builder runs on Windows, started as they start
// it: from a command prompt, from Explorer (a console of its own, with a
// folder dropped on it or none), on folders named in the ANSI code page,
// with and without a sound device; and its PE image. The same reports as
// the Linux checker are compared field by field by twsim_check_compare.py.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pe_image.h"
#include "tone_wav.h"

namespace {

namespace fs = std::filesystem;

// A path of this build tree as the Windows side sees it (drive Z:).
std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

const std::string kTwsim = WindowsPath(TW_TWSIM_EXE);
const std::string kSample = WindowsPath(TW_EXAMPLES_DIR "/sound-sample");

struct Started {
    bool newConsole = false;  // as Explorer starts it
};

struct Finished {
    DWORD exitCode = 0;
    std::string output;           // standard output and error
    bool waitedForEnter = false;  // asked for Enter and kept running until it came
};

constexpr const char* kPressEnter = "Press Enter to close this window.";

// What the program writes, read as it comes, so that a full pipe never holds it.
struct Output {
    HANDLE pipe;
    CRITICAL_SECTION lock;
    std::string text;

    std::string Now() {
        EnterCriticalSection(&lock);
        std::string copy = text;
        LeaveCriticalSection(&lock);
        return copy;
    }
};

DWORD WINAPI ReadAll(void* context) {
    auto* output = static_cast<Output*>(context);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        EnterCriticalSection(&output->lock);
        output->text.append(buffer, got);
        LeaveCriticalSection(&output->lock);
    }
    return 0;
}

// Runs twsim.exe with `arguments` (each quoted), its standard input and
// output on pipes, until it ends or asks for Enter (however long the first
// start of a program takes under emulation); then gives it Enter.
Finished RunTwsim(const std::vector<std::string>& arguments, const Started& how = {}) {
    Finished finished;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0)) return finished;
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    std::string command = "\"" + kTwsim + "\"";
    for (const std::string& argument : arguments) command += " \"" + argument + "\"";

    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        how.newConsole ? CREATE_NEW_CONSOLE : 0, nullptr, nullptr, &startup, &process);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        finished.output = "CreateProcess failed";
        return finished;
    }
    Output read{outRead, {}, {}};
    InitializeCriticalSection(&read.lock);
    HANDLE reader = CreateThread(nullptr, 0, ReadAll, &read, 0, nullptr);
    for (int waited = 0; waited < 60000; waited += 50) {
        if (WaitForSingleObject(process.hProcess, 50) != WAIT_TIMEOUT) break;
        if (read.Now().find(kPressEnter) != std::string::npos) {
            // Asked: it must still be waiting a while later.
            finished.waitedForEnter = WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT;
            break;
        }
    }
    DWORD written = 0;
    WriteFile(inWrite, "\r\n", 2, &written, nullptr);
    CloseHandle(inWrite);
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    WaitForSingleObject(reader, 10000);
    CloseHandle(reader);
    CloseHandle(outRead);
    std::string output = read.Now();
    DeleteCriticalSection(&read.lock);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Text mode writes CR LF; the texts compared here end their lines in LF.
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    finished.output = output;
    return finished;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A sound folder of its own below the system's temporary folder, named in
// the ANSI code page (which may hold letters beyond ASCII), removed at the end.
class Folder {
public:
    explicit Folder(const std::string& ansiName) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + ansiName;
        RemoveAll();
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Folder() { RemoveAll(); }
    const std::string& path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const {
        HANDLE file = CreateFileA((path_ + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

private:
    void RemoveAll() const {
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA((path_ + "\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileA((path_ + "\\" + entry.cFileName).c_str());
            } while (FindNextFileA(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryA(path_.c_str());
    }
    std::string path_;
};

TEST(TwsimExe, FromACommandPromptItChecksAndDoesNotWait) {
    const Finished good = RunTwsim({"check", kSample});
    EXPECT_EQ(good.exitCode, 0u) << good.output;
    EXPECT_FALSE(good.waitedForEnter);
    EXPECT_TRUE(Has(good.output, "Result: 3 items stored, no item line dropped, every WAV file usable.")) << good.output;
    EXPECT_FALSE(Has(good.output, "Press Enter"));

    const Finished noCommand = RunTwsim({});
    EXPECT_NE(noCommand.exitCode, 0u);
    EXPECT_TRUE(Has(noCommand.output, "A subcommand is required")) << noCommand.output;

    // serve refuses to answer every network, as on Linux, before it loads anything.
    const Finished everywhere = RunTwsim({"serve", "--address", "0.0.0.0"});
    EXPECT_EQ(everywhere.exitCode, 2u);
    EXPECT_TRUE(Has(everywhere.output, "--address 0.0.0.0 would answer every network")) << everywhere.output;
}

TEST(TwsimExe, StartedFromExplorerItExplainsItselfAndWaitsForEnter) {
    const Finished alone = RunTwsim({}, {.newConsole = true});
    EXPECT_EQ(alone.exitCode, 0u);
    EXPECT_TRUE(alone.waitedForEnter);
    EXPECT_TRUE(Has(alone.output, "Drop the folder that holds twsound.cfg")) << alone.output;
    EXPECT_TRUE(Has(alone.output, "twsim.exe check <sound folder>"));
    EXPECT_TRUE(Has(alone.output, "Press Enter to close this window."));

    // A folder dropped on it, or a file in the folder: that folder is checked.
    for (const std::string& dropped : {kSample, kSample + "\\twsound.cfg"}) {
        const Finished checked = RunTwsim({dropped}, {.newConsole = true});
        EXPECT_EQ(checked.exitCode, 0u) << dropped;
        EXPECT_TRUE(checked.waitedForEnter) << dropped;
        EXPECT_TRUE(Has(checked.output, "Sound folder   " + kSample + "\n")) << checked.output;
        EXPECT_TRUE(Has(checked.output, "every WAV file usable")) << checked.output;
        EXPECT_TRUE(Has(checked.output, "Press Enter to close this window."));
    }
}

// The module spells its paths in the ANSI code page; so does the check.
TEST(TwsimExe, AFolderNamedInTheAnsiCodePageIsReadAsTheModuleReadsIt) {
    ASSERT_EQ(GetACP(), 1252u) << "the test's folder name is written in code page 1252";
    const Folder folder("Kl\xe4nge \xc9t\xe9");  // "Klänge Été"
    // (The module drops bytes beyond ASCII from twsound.cfg's lines: the
    // folder may have such a name, the WAV files named in it may not.)
    folder.Write("twsound.cfg", "[sounditems]\nHorn, horn.wav\n");
    folder.Write("horn.wav", ToneWav({.seconds = 0.25}));
    const Finished text = RunTwsim({"check", folder.path()});
    EXPECT_EQ(text.exitCode, 0u) << text.output;
    EXPECT_TRUE(Has(text.output, "Sound folder   " + folder.path() + "\n")) << text.output;
    EXPECT_TRUE(Has(text.output, "PCM, 1 channel, 22050 Hz, 16 bits")) << text.output;
    EXPECT_TRUE(Has(text.output, "every WAV file usable")) << text.output;

    // JSON is UTF-8.
    const Finished json = RunTwsim({"check", "--json", folder.path()});
    EXPECT_TRUE(Has(json.output, "Kl\xc3\xa4nge \xc3\x89t\xc3\xa9\\\\horn.wav\"")) << json.output;
}

// The verdict on a format is the machine's DirectSound's: asked with the
// module's buffer flags, it takes PCM and refuses IMA ADPCM. Without a
// sound device the check says so and gives the format table's answers.
TEST(TwsimExe, DirectSoundOfTheMachineJudgesTheFormatsElseTheTable) {
    const Folder folder("twsim formats");
    folder.Write("twsound.cfg", "[sounditems]\nTone, tone.wav\nAdpcm, adpcm.wav\n");
    folder.Write("tone.wav", ToneWav({.seconds = 0.25}));
    folder.Write("adpcm.wav", WavFile(0x11, 1, 22050, 4, std::string(512, '\0')));

    const Finished asked = RunTwsim({"check", "--json", folder.path()});
    EXPECT_EQ(asked.exitCode, 1u) << asked.output;
    EXPECT_TRUE(Has(asked.output, "\"formatsJudgedBy\": \"this machine's DirectSound\"")) << asked.output;
    EXPECT_TRUE(Has(asked.output, "\"problem\": \"DirectSound refuses it (DSERR_UNSUPPORTED): compressed (IMA ADPCM)"))
        << asked.output;
    const Finished text = RunTwsim({"check", folder.path()});
    EXPECT_TRUE(Has(text.output, "(formats judged by this machine's DirectSound)")) << text.output;

    // No audio driver (wine's setting, for the child's run only): no device to ask.
    HKEY drivers = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Drivers", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &drivers,
                              nullptr),
              ERROR_SUCCESS);
    char previous[256] = {};
    DWORD previousSize = sizeof previous;
    const bool hadDriver = RegQueryValueExA(drivers, "Audio", nullptr, nullptr, reinterpret_cast<BYTE*>(previous),
                                            &previousSize) == ERROR_SUCCESS;
    RegSetValueExA(drivers, "Audio", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    const Finished noDevice = RunTwsim({"check", "--json", folder.path()});
    if (hadDriver) {
        RegSetValueExA(drivers, "Audio", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous), previousSize);
    } else {
        RegDeleteValueA(drivers, "Audio");
    }
    RegCloseKey(drivers);
    EXPECT_EQ(noDevice.exitCode, 1u) << noDevice.output;
    EXPECT_TRUE(Has(noDevice.output, "\"formatsJudgedBy\": \"the format table, as no sound device (DirectSoundCreate: "))
        << noDevice.output;
    EXPECT_TRUE(Has(noDevice.output, "\"problem\": \"DirectSound refuses it (DSERR_UNSUPPORTED): compressed (IMA ADPCM)"));

    const Finished table = RunTwsim({"check", "--json", "--format-table", folder.path()});
    EXPECT_TRUE(Has(table.output, "\"formatsJudgedBy\": \"the format table\"")) << table.output;
}

TEST(TwsimExe, SimulatorFolderChecksTheSoundFolderBelowIt) {
    const Folder simulator("twsim simulator");
    CreateDirectoryA((simulator.path() + "\\Sound").c_str(), nullptr);
    const std::string sound = simulator.path() + "\\Sound\\Tarnwick_HX8";
    CreateDirectoryA(sound.c_str(), nullptr);
    std::ofstream(sound + "\\twsound.cfg") << "[sounditems]\n";
    const Finished checked = RunTwsim({"check", "--simulator", simulator.path()});
    EXPECT_EQ(checked.exitCode, 0u) << checked.output;
    EXPECT_TRUE(Has(checked.output, "Sound folder   " + sound + "\n")) << checked.output;
    DeleteFileA((sound + "\\twsound.cfg").c_str());
    RemoveDirectoryA(sound.c_str());
    RemoveDirectoryA((simulator.path() + "\\Sound").c_str());

    const Finished missing = RunTwsim({"check", "--simulator", kSample});
    EXPECT_EQ(missing.exitCode, 2u);
    EXPECT_TRUE(Has(missing.output, "has no Sound\\Tarnwick_HX8")) << missing.output;
}

// A console program, linked statically: it needs no runtime DLL of the
// compiler's and imports only Windows' own DLLs.
TEST(TwsimExe, IsAConsoleProgramThatImportsOnlyWindowsOwnDlls) {
    HMODULE image = LoadLibraryExA(kTwsim.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(image, nullptr);
    const IMAGE_NT_HEADERS32* nt = pe::NtHeaders(image);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
    const std::vector<std::string> allowed = {"kernel32.dll", "user32.dll", "msvcrt.dll", "winmm.dll", "ws2_32.dll"};
    for (std::string dll : pe::ImportedDlls(image)) {
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), dll), allowed.end()) << dll;
    }
    FreeLibrary(image);
}

}  // namespace
