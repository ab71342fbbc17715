// The lines a program appends to a text file (the sound module's log), read
// as they come: each call gives the whole lines added since the one
// before. A file that was emptied (or replaced by a shorter one) is read
// again from its start; a line still being written waits for its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class LogTail {
public:
    explicit LogTail(std::filesystem::path path) : path_(std::move(path)) {}

    // The lines added since the last call, without their line ends (CR LF
    // or LF); nothing when the file cannot be read.
    std::vector<std::string> NewLines();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    uint64_t offset_ = 0;
    std::string partial_;  // the start of a line whose end has not come yet
};
