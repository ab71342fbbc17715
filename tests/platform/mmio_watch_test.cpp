// What a host watching the module sees of its file reading through the
// multimedia file I/O stand-in: each file's number from its opening to its
// closing, the path as the module gave it, and nothing for a handle that
// is not open.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <mmsystem.h>

#include "control_mmio.h"

namespace {

struct Seen {
    uint32_t file;
    TwMmioMethod method;
    std::string path;
    bool operator==(const Seen&) const = default;
};

class MmioWatch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mmio-watch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ / "a.wav") << "RIFF";
        TwMmioWatchCalls([](const TwMmioCallRecord* call, void* to) {
            static_cast<std::vector<Seen>*>(to)->push_back({call->file, call->method, call->path ? call->path : ""});
        }, &seen_);
    }
    void TearDown() override {
        TwMmioWatchCalls(nullptr, nullptr);
        std::filesystem::remove_all(folder_);
    }
    std::string Path(const char* name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    std::vector<Seen> seen_;
};

TEST_F(MmioWatch, EachCallOnAFileNamesItsNumber) {
    const std::string a = Path("a.wav");
    HMMIO first = mmioOpenA(const_cast<LPSTR>(a.c_str()), nullptr, MMIO_ALLOCBUF);
    HMMIO second = mmioOpenA(const_cast<LPSTR>(a.c_str()), nullptr, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string missing = Path("missing.wav");
    EXPECT_EQ(mmioOpenA(const_cast<LPSTR>(missing.c_str()), nullptr, 0), nullptr);
    char bytes[4];
    mmioRead(second, bytes, 4);
    mmioSeek(first, 0, SEEK_SET);
    mmioClose(first, 0);
    mmioSeek(first, 0, SEEK_SET);  // closed: not a call on a file
    mmioClose(second, 0);

    ASSERT_EQ(seen_.size(), 7u);
    const uint32_t n = seen_[0].file;
    EXPECT_NE(n, 0u);
    EXPECT_EQ(seen_, (std::vector<Seen>{{n, TwMmioMethod::Open, a},
                                        {n + 1, TwMmioMethod::Open, a},
                                        {0, TwMmioMethod::Open, missing},
                                        {n + 1, TwMmioMethod::Read, ""},
                                        {n, TwMmioMethod::Seek, ""},
                                        {n, TwMmioMethod::Close, ""},
                                        {n + 1, TwMmioMethod::Close, ""}}));
}

}  // namespace
