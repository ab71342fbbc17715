// The native file stand-ins behave as the Windows C runtime and Win32 do for
// what the sound module asks of them.
#include <gtest/gtest.h>

#include <control_files.h>
#include <share.h>
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "sound_test_support.h"

namespace {

// Each case runs twice: with the files on the disk, and with the stand-ins
// serving them from memory (as the fuzzers have them), which must behave the
// same.
class PlatformFilesTest : public ::testing::TestWithParam<bool> {
protected:
    // Memory files are switched on before MakeFolders, so the root is made in the memory store
    // rather than on disk; in the disk case nothing is done here.
    void SetUp() override {
        if (!InMemory()) return;
        TwPlatformUseMemoryFiles(TRUE);
        MakeFolders(sim.root());
    }
    // Both steps run after every case, the disk ones too, so no memory file, lock, read-only mark
    // or open count carries over into the next case.
    void TearDown() override {
        TwPlatformUseMemoryFiles(FALSE);
        TwPlatformResetFiles();
    }
    // True is the memory case; the instantiation below names it InMemory.
    bool InMemory() const { return GetParam(); }

    // Files and folders where the stand-ins look for them now.
    void Put(const std::filesystem::path& path, const std::string& bytes) {
        if (InMemory()) {
            ASSERT_TRUE(TwPlatformPutMemoryFile(path.c_str(), bytes.data(), bytes.size()));
        } else {
            WriteFileBytes(path, bytes);
        }
    }
    std::string Get(const std::filesystem::path& path) {
        return InMemory() ? ReadAll(path.string(), "rb") : ReadFileBytes(path);
    }
    bool Exists(const std::filesystem::path& path) {
        if (!InMemory()) return std::filesystem::exists(path);
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    void MakeFolders(const std::filesystem::path& folder) {
        if (!InMemory()) {
            std::filesystem::create_directories(folder);
            return;
        }
        // A file in it makes every folder above it.
        ASSERT_TRUE(TwPlatformPutMemoryFile((folder / "placeholder").c_str(), "", 0));
        // Removing the placeholder leaves the folders it made, so the folder ends up empty, as
        // create_directories leaves it on disk.
        ASSERT_TRUE(TwPlatformRemoveMemoryFile((folder / "placeholder").c_str()));
    }

    std::string Windows(const std::string& relative) const {
        std::string path = sim.root().string() + "\\" + relative;
        return path;
    }
    // A failed open returns "<no file>", which no case's file content equals; reading one
    // character at a time lets text-mode translation show in the result.
    std::string ReadAll(const std::string& windowsPath, const char* mode) {
        FILE* file = _fsopen(windowsPath.c_str(), mode, _SH_DENYNO);
        if (file == nullptr) return "<no file>";
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    }
    void WriteAll(const std::string& windowsPath, const char* mode, const std::string& text) {
        FILE* file = _fsopen(windowsPath.c_str(), mode, _SH_DENYNO);
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }

    SimFolder sim;
};

// "\r\n" becomes "\n" while a lone "\r" stays; in "\r\r\n" only the last pair collapses, giving
// "\r\n"; reading stops at the 0x1A byte, so "after" never appears; binary mode returns every
// byte.
TEST_P(PlatformFilesTest, TextModeReadsCrLfAsLfAndEndsAtCtrlZ) {
    Put(sim.root() / "t.txt", "a\r\nb\rc\r\n\r\nd\r\r\n\x1A" "after\r\n");
    EXPECT_EQ(ReadAll(Windows("t.txt"), "r"), "a\nb\rc\n\nd\r\n");
    EXPECT_EQ(ReadAll(Windows("t.txt"), "rt"), "a\nb\rc\n\nd\r\n");
    EXPECT_EQ(ReadAll(Windows("t.txt"), "rb"), "a\r\nb\rc\r\n\r\nd\r\r\n\x1A" "after\r\n");
    // A "\r" as the very last byte has no "\n" to pair with, so it is kept.
    Put(sim.root() / "cr.txt", "x\r");
    EXPECT_EQ(ReadAll(Windows("cr.txt"), "r"), "x\r");
}

// "w" and "a" turn each "\n" into "\r\n"; "ab" writes "four\n" untranslated after the existing
// bytes; an append into a missing folder fails and makes no folder.
TEST_P(PlatformFilesTest, TextModeWritesLfAsCrLfAndAppendingKeepsWhatIsThere) {
    WriteAll(Windows("w.txt"), "w", "one\ntwo\n");
    EXPECT_EQ(Get(sim.root() / "w.txt"), "one\r\ntwo\r\n");
    WriteAll(Windows("w.txt"), "a", "three\n");
    EXPECT_EQ(Get(sim.root() / "w.txt"), "one\r\ntwo\r\nthree\r\n");
    WriteAll(Windows("w.txt"), "ab", "four\n");
    EXPECT_EQ(Get(sim.root() / "w.txt"), "one\r\ntwo\r\nthree\r\nfour\n");
    EXPECT_EQ(_fsopen(Windows("new\\made.txt").c_str(), "a", _SH_DENYNO), nullptr) << "no folder is created";
    EXPECT_FALSE(Exists(sim.root() / "new"));
}

// Case and separator form are both ignored, in opens and in GetFileAttributesA alike.
TEST_P(PlatformFilesTest, OpensTranslateBackslashesAndIgnoreCaseLikeWindows) {
    Put(sim.root() / "Sub" / "Gear.WAV", "data");
    EXPECT_EQ(ReadAll(Windows("Sub\\Gear.WAV"), "rb"), "data");
    EXPECT_EQ(ReadAll(Windows("sub\\gear.wav"), "rb"), "data");
    EXPECT_EQ(ReadAll(Windows("SUB/GEAR.wav"), "rb"), "data");
    EXPECT_EQ(ReadAll(Windows("sub\\missing.wav"), "rb"), "<no file>");
    EXPECT_NE(GetFileAttributesA(Windows("sUB\\gEAR.wav").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder, an unknown mode "x" and a null path each fail to open.
TEST_P(PlatformFilesTest, FoldersLockedFilesAndBadModesDoNotOpen) {
    Put(sim.root() / "f.txt", "x");
    EXPECT_EQ(_fsopen(sim.root().c_str(), "r", _SH_DENYNO), nullptr);
    EXPECT_EQ(_fsopen(Windows("f.txt").c_str(), "x", _SH_DENYNO), nullptr);
    EXPECT_EQ(_fsopen(nullptr, "r", _SH_DENYNO), nullptr);

    // The lock holds for the file whichever separator form the path uses, and lifting it makes the
    // file readable again.
    TwPlatformLockFile(Windows("f.txt").c_str(), TRUE);
    EXPECT_EQ(ReadAll(Windows("f.txt"), "r"), "<no file>");
    EXPECT_EQ(ReadAll((sim.root() / "f.txt").string(), "r"), "<no file>");
    TwPlatformLockFile(Windows("f.txt").c_str(), FALSE);
    EXPECT_EQ(ReadAll(Windows("f.txt"), "r"), "x");
}

TEST_P(PlatformFilesTest, ReadOnlyFilesOpenForReadingOnly) {
    Put(sim.root() / "ro.txt", "kept");
    TwPlatformSetReadOnly(Windows("ro.txt").c_str(), TRUE);
    // Every read mode still opens a read-only file.
    for (const char* mode : {"r", "rb", "rt"}) EXPECT_EQ(ReadAll(Windows("ro.txt"), mode), "kept") << mode;
    // Each write, append or update mode fails with EACCES and leaves the content untouched.
    for (const char* mode : {"w", "wb", "a", "ab", "r+", "a+", "w+"}) {
        EXPECT_EQ(_fsopen(Windows("ro.txt").c_str(), mode, _SH_DENYNO), nullptr) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    EXPECT_EQ(Get(sim.root() / "ro.txt"), "kept");
    // Exactly the read-only bit is set, with no other attribute.
    EXPECT_EQ(GetFileAttributesA(Windows("ro.txt").c_str()), 0x01u);  // FILE_ATTRIBUTE_READONLY

    TwPlatformSetReadOnly(Windows("ro.txt").c_str(), FALSE);
    WriteAll(Windows("ro.txt"), "a", "!");
    EXPECT_EQ(Get(sim.root() / "ro.txt"), "kept!");
}

// Each open handle counts, even two on the same file, and each fclose takes one off again.
TEST_P(PlatformFilesTest, OpenFilesAreCountedUntilClosed) {
    Put(sim.root() / "f.txt", "x");
    const int before = TwPlatformOpenFileCount();
    FILE* first = _fsopen(Windows("f.txt").c_str(), "r", _SH_DENYNO);
    FILE* second = _fsopen(Windows("f.txt").c_str(), "rb", _SH_DENYNO);
    EXPECT_EQ(TwPlatformOpenFileCount(), before + 2);
    std::fclose(first);
    std::fclose(second);
    EXPECT_EQ(TwPlatformOpenFileCount(), before);
}

TEST_P(PlatformFilesTest, FileAttributesAndFolderCreation) {
    Put(sim.root() / "f.txt", "x");
    EXPECT_EQ(GetFileAttributesA(Windows("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(Windows("f.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesA(Windows("f.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    // CreateDirectoryA makes one level only: it fails when the folder already exists or when its
    // parent is missing, and then makes nothing.
    EXPECT_TRUE(CreateDirectoryA(Windows("one").c_str(), nullptr));
    EXPECT_EQ(GetFileAttributesA(Windows("one").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(CreateDirectoryA(Windows("one").c_str(), nullptr)) << "it exists";
    EXPECT_FALSE(CreateDirectoryA(Windows("two\\three").c_str(), nullptr)) << "only the last level is made";
    EXPECT_FALSE(Exists(sim.root() / "two"));
}

// Windows' ANSI file functions refuse a path of MAX_PATH (260) characters
// or more, and a folder to be made of 248 or more; so do the stand-ins, so a
// simulator in a deep folder fails here as it would there.
TEST_P(PlatformFilesTest, PathsOfMaxPathCharactersOrMoreAreNotFound) {
    // A folder whose path, as the module writes it, is 240 characters long.
    std::string folder = sim.root().string();
    // Each level adds a backslash plus up to 100 'd's, cut so the total lands on exactly 240; a
    // 40-character root becomes 141, then gains 98 more 'd's to reach 240.
    std::filesystem::path native = sim.root();
    while (folder.size() < 240) {
        const std::string level(std::min<size_t>(100, 240 - folder.size() - 1), 'd');
        folder += "\\" + level;
        native /= level;
    }
    MakeFolders(native);
    ASSERT_EQ(folder.size(), 240u);
    // The name is as long as needed for the whole Windows path to be pathLength characters: 259
    // gives 18 'f's, 260 gives 19.
    const auto file = [&](size_t pathLength) {
        const std::string name(pathLength - folder.size() - 1, 'f');
        Put(native / name, "x");
        return folder + "\\" + name;
    };
    const std::string longest = file(259);
    const std::string tooLong = file(260);

    FILE* opened = _fsopen(longest.c_str(), "r", _SH_DENYNO);
    EXPECT_NE(opened, nullptr);
    if (opened != nullptr) std::fclose(opened);
    // errno is cleared so that the ENOENT checked next can only come from this open.
    errno = 0;
    EXPECT_EQ(_fsopen(tooLong.c_str(), "r", _SH_DENYNO), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(GetFileAttributesA(longest.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(tooLong.c_str()), INVALID_FILE_ATTRIBUTES);
    // mmioOpenA keeps the same limit: it opens the 259-character path and refuses the
    // 260-character one.
    for (const std::string& path : {longest, tooLong}) {
        HMMIO mmio = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_ALLOCBUF);
        EXPECT_EQ(mmio != nullptr, path.size() < 260) << path.size();
        if (mmio != nullptr) mmioClose(mmio, 0);
    }

    // 240 + 1 + 6 = 247 characters is still accepted; 248 is refused, and the folder is not made.
    EXPECT_TRUE(CreateDirectoryA((folder + "\\" + std::string(6, 'n')).c_str(), nullptr)) << "247 characters";
    EXPECT_FALSE(CreateDirectoryA((folder + "\\" + std::string(7, 'n')).c_str(), nullptr)) << "248 characters";
    EXPECT_FALSE(Exists(native / std::string(7, 'n')));
}

TEST_P(PlatformFilesTest, ModuleFileNameIsTheExecutableTheHostSet) {
    char buffer[MAX_PATH];
    TwPlatformSetExecutablePath("C:\\FS\\fs.exe");
    // The return value is the number of characters copied, without the terminator: 12.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, MAX_PATH), 12u);
    EXPECT_STREQ(buffer, "C:\\FS\\fs.exe");

    // Too long: cut and terminated, and the buffer size comes back.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 6), 6u);
    // With a size of 6, five characters and a terminator fit, and the size itself comes back; with
    // a size of 0 nothing is written and 0 comes back.
    EXPECT_STREQ(buffer, "C:\\FS");
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 0), 0u);

    // A null path goes back to the real executable, which must exist on the disk.
    TwPlatformSetExecutablePath(nullptr);
    ASSERT_GT(GetModuleFileNameA(nullptr, buffer, MAX_PATH), 0u);
    EXPECT_TRUE(std::filesystem::exists(buffer)) << buffer;
}

// false gives the OnDisk cases and true the InMemory ones, so every test name shows which way it
// ran.
INSTANTIATE_TEST_SUITE_P(Files, PlatformFilesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "OnDisk"; });

}  // namespace
