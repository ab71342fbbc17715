// Turning a path as module code writes it into a path this system can open.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

// The path with its backslashes turned into slashes, nothing else changed.
inline std::string Translated(const char* windowsPath) {
    std::string path(windowsPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Backslashes become slashes. Then, as Windows file names ignore case, a
// path that does not exist as written is looked up folder by folder without
// regard to ASCII case; the first entry that matches is taken. When nothing
// matches, the translated path comes back as written, so that a create or a
// failed open behaves as it would have.
std::string NativePath(const char* windowsPath);

// Windows' ANSI file functions take paths shorter than MAX_PATH (260)
// characters; a folder to be created must leave room for a file name of
// 8.3 characters in it (MAX_PATH - 12). Longer paths fail as if they did
// not exist, however deep the disk's own folders may go.
constexpr std::size_t kWindowsMaxPath = 260;
constexpr std::size_t kWindowsMaxFolderToCreate = kWindowsMaxPath - 12;
inline bool TooLongForWindows(const char* windowsPath, std::size_t limit = kWindowsMaxPath) {
    return std::strlen(windowsPath) >= limit;
}
