/*
 * On each call, reads from the saved offset to the current end, appends that to the unfinished
 * line kept from before, and returns every newline-terminated line. The rest is kept in partial_
 * for the next call.
 */
#include "log_tail.h"

#include <fstream>

std::vector<std::string> LogTail::NewLines() {
    std::vector<std::string> lines;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return lines;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    // A file shorter than the offset has been truncated, so reading restarts at 0 and the stale
    // fragment is dropped.
    if (size < offset_) offset_ = 0, partial_.clear();  // emptied
    if (size == offset_) return lines;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string text(size - offset_, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount trims the buffer if fewer bytes arrived than were asked for, and the offset advances
    // only by what was actually read.
    text.resize(static_cast<size_t>(in.gcount()));
    offset_ += text.size();
    partial_ += text;
    size_t start = 0;
    for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(partial_.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
    }
    partial_.erase(0, start);
    return lines;
}
