// The simulator's executable path the modules ask for (control_files.h's
// functions for twsim.exe). The sound module finds its sound folder below
// the folder of GetModuleFileNameA(NULL): its import of that function
// points here, and gets the path the host set, as the native stand-in
// gives it; every other call is Windows' own.
#include <control_files.h>

#include <cstring>
#include <string>

#include "backend.h"

namespace {

std::string executablePath;  // empty: this program's own

}  // namespace

namespace win32backend {

DWORD WINAPI HostGetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
    if (module != nullptr || executablePath.empty()) return GetModuleFileNameA(module, path, size);
    // As Windows does: a path that does not fit is cut, still ended by a
    // zero, and the whole size comes back with ERROR_INSUFFICIENT_BUFFER.
    if (path == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const size_t length = executablePath.size();
    if (length >= size) {
        std::memcpy(path, executablePath.data(), size - 1);
        path[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(path, executablePath.c_str(), length + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length);
}

}  // namespace win32backend

extern "C" {

void TwPlatformSetExecutablePath(const char* path) {
    executablePath = path != nullptr ? path : "";
    // The modules write their paths with backslashes, as Windows gives them.
    for (char& c : executablePath) {
        if (c == '/') c = '\\';
    }
}

void TwPlatformResetFiles(void) { executablePath.clear(); }

}  // extern "C"
