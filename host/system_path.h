// Paths between std::filesystem and the narrow texts of this system: the
// command line, the modules (which spell their paths in the ANSI code page
// on Windows), the checker, and TOML files, which are UTF-8.
//
// On Linux a narrow path is the path. On Windows the narrow texts of the
// command line and the modules are in the ANSI code page, while the C++
// library there reads a narrow path byte by byte and writes one as UTF-8:
// a folder named with letters beyond ASCII (a user name in the temporary
// folder's path) would change on the way. These convert explicitly.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace systempath {

#ifdef _WIN32
namespace detail {

inline std::wstring Wide(const std::string& text, UINT codePage) {
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace detail

// A path given as this system's narrow text (the ANSI code page).
inline std::filesystem::path FromText(const std::string& text) { return detail::Wide(text, CP_ACP); }
// A path written in UTF-8 (a TOML file's).
inline std::filesystem::path FromUtf8(const std::string& text) { return detail::Wide(text, CP_UTF8); }
// The path as this system's narrow text; a letter the code page lacks
// becomes '?' (no module could open such a path either).
inline std::string Text(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}
// This system's narrow text as UTF-8 (for JSON).
inline std::string Utf8(const std::string& text) {
    const std::wstring wide = detail::Wide(text, CP_ACP);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}
// The folder of the running program (empty when it cannot be told).
inline std::filesystem::path ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length < MAX_PATH ? length : 0)).parent_path();
}
#else
inline std::filesystem::path FromText(const std::string& text) { return text; }
inline std::filesystem::path FromUtf8(const std::string& text) { return text; }
inline std::string Text(const std::filesystem::path& path) { return path.string(); }
inline std::string Utf8(const std::string& text) { return text; }
inline std::filesystem::path ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}
#endif

}  // namespace systempath
