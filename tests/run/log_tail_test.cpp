// Reading the sound module's log as it grows: whole lines only, each once,
// and from the start again when the file was emptied while it was read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_tail.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(LogTail, GivesEachWholeLineOnceAndStartsAgainWhenTheFileIsEmptied) {
    const fs::path path = fs::path(TW_TEST_OUTPUT_DIR) / "log_tail.txt";
    fs::remove(path);
    LogTail tail(path);
    EXPECT_EQ(tail.NewLines(), Lines{}) << "no file yet";

    std::ofstream(path, std::ios::binary) << "Entering InitDirectSound().\r\n\r\nDirectSoundCreate";
    EXPECT_EQ(tail.NewLines(), (Lines{"Entering InitDirectSound().", ""}));
    std::ofstream(path, std::ios::binary | std::ios::app) << ".... succeeded.\r\n";
    EXPECT_EQ(tail.NewLines(), Lines{"DirectSoundCreate.... succeeded."}) << "a line waits for its end";
    EXPECT_EQ(tail.NewLines(), Lines{});

    // The builder empties the log while it is read: it is read from its
    // start again, whatever the old length was.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "Play succeeded.\n";
    EXPECT_EQ(tail.NewLines(), Lines{"Play succeeded."});
}

}  // namespace
