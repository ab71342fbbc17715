// Native stand-ins for the Windows C runtime's shared file open (_fsopen) and
// the Win32 calls the sound module makes about its files and folders.
//
// Module code writes Windows paths and relies on text mode: a text-mode read
// turns CR LF into LF and ends at a Ctrl-Z, a text-mode write turns LF into
// CR LF. Every stream handed out is a cookie stream over a binary one, so the
// translation happens here and the host can count what is still open.
#include "control_files.h"
#include "memory_files.h"
#include "native_path.h"

#include <share.h>
#include <windows.h>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr DWORD kFileAttributeReadOnly = 0x01;
constexpr DWORD kFileAttributeNormal = 0x80;
constexpr int kCtrlZ = 0x1A;

std::string executablePath;         // empty: this process's own executable
std::set<std::string> lockedPaths;  // translated paths
std::set<std::string> readOnlyPaths;  // translated paths
std::atomic<int> openFileCount{0};

// A mark (lock, read-only) set on the file by the path it resolves to or by
// the path as written.
bool IsMarked(const std::set<std::string>& paths, const std::string& resolved, const char* windowsPath) {
    return paths.count(resolved) != 0 || paths.count(Translated(windowsPath)) != 0;
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of `folder` whose name equals `name` without regard to ASCII
// case, or empty when there is none.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return {};
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// A stream over a file on the disk (a binary stream underneath) or over a
// file in memory (its bytes and a position of its own).
struct TextStream {
    FILE* file;  // the binary stream underneath, or null for a file in memory
    bool text;
    bool endOfText = false;  // a Ctrl-Z was read: the rest of the file is not data
    memory_files::Bytes memory{};
    size_t position = 0;
    bool append = false;

    int Get() {
        if (file != nullptr) return std::getc(file);
        if (position >= memory->size()) return EOF;
        return static_cast<unsigned char>((*memory)[position++]);
    }
    void Unget(int c) {
        if (file != nullptr) {
            std::ungetc(c, file);
        } else {
            --position;
        }
    }
    bool Put(char c) {
        if (file != nullptr) return std::fputc(c, file) != EOF;
        if (append) position = memory->size();
        if (position > memory->size()) memory->resize(position, '\0');
        if (position == memory->size()) {
            memory->push_back(c);
        } else {
            (*memory)[position] = c;
        }
        ++position;
        return true;
    }
    bool Failed() const { return file != nullptr && std::ferror(file); }
};

ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<TextStream*>(cookie);
    if (!stream->text && stream->file != nullptr) {
        size_t n = std::fread(buffer, 1, size, stream->file);
        return (n == 0 && std::ferror(stream->file)) ? -1 : static_cast<ssize_t>(n);
    }
    if (!stream->text) {
        const size_t from = std::min(stream->position, stream->memory->size());
        const size_t n = std::min(size, stream->memory->size() - from);
        std::memcpy(buffer, stream->memory->data() + from, n);
        stream->position = from + n;
        return static_cast<ssize_t>(n);
    }
    // Text mode.
    size_t n = 0;
    while (n < size && !stream->endOfText) {
        int c = stream->Get();
        if (c == EOF) break;
        if (c == kCtrlZ) {
            stream->endOfText = true;
            break;
        }
        if (c == '\r') {
            int next = stream->Get();
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                stream->Unget(next);
            }
        }
        buffer[n++] = static_cast<char>(c);
    }
    if (n == 0 && stream->Failed()) return -1;
    return static_cast<ssize_t>(n);
}

ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
    auto* stream = static_cast<TextStream*>(cookie);
    if (!stream->text && stream->file != nullptr) {
        size_t n = std::fwrite(buffer, 1, size, stream->file);
        return n == 0 && size != 0 ? -1 : static_cast<ssize_t>(n);
    }
    // Text mode, or binary into a file in memory.
    for (size_t i = 0; i < size; ++i) {
        if (stream->text && buffer[i] == '\n' && !stream->Put('\r')) return i == 0 ? -1 : static_cast<ssize_t>(i);
        if (!stream->Put(buffer[i])) return i == 0 ? -1 : static_cast<ssize_t>(i);
    }
    return static_cast<ssize_t>(size);
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<TextStream*>(cookie);
    if (stream->file == nullptr) {
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(stream->position)
                             : whence == SEEK_END ? static_cast<off64_t>(stream->memory->size())
                                                  : -1;
        if (base < 0 || *offset < -base) return -1;
        stream->position = static_cast<size_t>(base + *offset);
        stream->endOfText = false;
        *offset = static_cast<off64_t>(stream->position);
        return 0;
    }
    if (::fseeko(stream->file, *offset, whence) != 0) return -1;
    stream->endOfText = false;
    *offset = ::ftello(stream->file);
    return *offset < 0 ? -1 : 0;
}

int StreamClose(void* cookie) {
    auto* stream = static_cast<TextStream*>(cookie);
    int result = stream->file != nullptr ? std::fclose(stream->file) : 0;
    delete stream;
    --openFileCount;
    return result;
}

// Splits a C runtime mode ("r", "a+", "rt", "wb", ...) into the mode for the
// stream underneath and whether the stream is in text mode. False for a mode
// the C runtime would refuse.
bool ParseMode(const char* mode, std::string& baseMode, bool& text) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
    baseMode = mode[0];
    text = true;
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        switch (*p) {
            case '+': baseMode += '+'; break;
            case 'b': text = false; break;
            case 't': text = true; break;
            default: break;  // other flags of the C runtime (c, n, S, R, T, D) change nothing here
        }
    }
    return true;
}

// The error a lock or read-only mark on the file makes an open fail with, or 0.
int MarkRefuses(const std::string& resolved, const char* windowsPath, const std::string& baseMode) {
    if (IsMarked(lockedPaths, resolved, windowsPath)) return EACCES;
    if (baseMode != "r" && IsMarked(readOnlyPaths, resolved, windowsPath)) return EACCES;
    return 0;
}

// The stream handed out for `stream`; null (and nothing left open) when the
// C library cannot make one.
FILE* Wrap(TextStream* stream, const std::string& baseMode) {
    cookie_io_functions_t functions{StreamRead, StreamWrite, StreamSeek, StreamClose};
    FILE* cookieFile = ::fopencookie(stream, baseMode.c_str(), functions);
    if (cookieFile == nullptr) {
        if (stream->file != nullptr) std::fclose(stream->file);
        delete stream;
        return nullptr;
    }
    ++openFileCount;
    return cookieFile;
}

FILE* OpenInMemory(const char* fileName, const std::string& baseMode, bool text) {
    const std::string path = memory_files::Resolved(Translated(fileName));
    if (int refused = MarkRefuses(path, fileName, baseMode); refused != 0) {
        errno = refused;
        return nullptr;
    }
    if (memory_files::IsFolder(path)) {
        errno = EACCES;
        return nullptr;
    }
    memory_files::Bytes bytes = baseMode[0] == 'w' ? memory_files::Create(path) : memory_files::Find(path);
    if (bytes == nullptr && baseMode[0] == 'a') bytes = memory_files::Create(path);
    if (bytes == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    auto* stream = new TextStream{nullptr, text};
    stream->memory = std::move(bytes);
    stream->append = baseMode[0] == 'a';
    return Wrap(stream, baseMode);
}

}  // namespace

std::string NativePath(const char* windowsPath) {
    const std::string path = windowsPath == nullptr ? std::string() : Translated(windowsPath);
    if (path.empty() || Exists(path)) return path;

    // Walk the path folder by folder; stop at the first part that matches
    // nothing and keep the rest as written.
    std::string resolved;
    size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        std::string candidate = resolved + part;
        if (!part.empty() && part != "." && part != ".." && !Exists(candidate)) {
            std::string match = FindEntryIgnoringCase(resolved, part);
            if (match.empty()) return path;
            candidate = resolved + match;
        }
        resolved = candidate;
        if (end == path.size()) break;
        resolved += '/';
        start = end + 1;
    }
    return resolved;
}

extern "C" FILE* _fsopen(const char* fileName, const char* mode, int shareFlag) {
    (void)shareFlag;  // no share modes here; locks come from TwPlatformLockFile
    std::string baseMode;
    bool text = false;
    if (fileName == nullptr || !ParseMode(mode, baseMode, text)) {
        errno = EINVAL;
        return nullptr;
    }
    if (TooLongForWindows(fileName)) {
        errno = ENOENT;
        return nullptr;
    }
    if (memory_files::On()) return OpenInMemory(fileName, baseMode, text);
    const std::string path = NativePath(fileName);
    if (int refused = MarkRefuses(path, fileName, baseMode); refused != 0) {
        errno = refused;
        return nullptr;
    }
    // Windows opens no folder as a file stream.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), (baseMode + 'b').c_str());
    if (file == nullptr) return nullptr;
    return Wrap(new TextStream{file, text}, baseMode);
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    // The modules ask only for the process's executable (a null handle).
    if (module != nullptr || fileName == nullptr || size == 0) return 0;
    std::string path = executablePath;
    if (path.empty()) {
        char own[4096];
        ssize_t n = ::readlink("/proc/self/exe", own, sizeof own - 1);
        if (n <= 0) return 0;
        path.assign(own, static_cast<size_t>(n));
    }
    // As on Windows: a path that does not fit is cut to size - 1 characters
    // and terminated, and the result is the buffer size.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

extern "C" DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
    if (fileName == nullptr || TooLongForWindows(fileName)) return INVALID_FILE_ATTRIBUTES;
    if (memory_files::On()) {
        const std::string path = memory_files::Resolved(Translated(fileName));
        if (memory_files::IsFolder(path)) return FILE_ATTRIBUTE_DIRECTORY;
        if (memory_files::Find(path) == nullptr) return INVALID_FILE_ATTRIBUTES;
        return IsMarked(readOnlyPaths, path, fileName) ? kFileAttributeReadOnly : kFileAttributeNormal;
    }
    const std::string path = NativePath(fileName);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (IsMarked(readOnlyPaths, path, fileName)) return kFileAttributeReadOnly;
    return (info.st_mode & S_IWUSR) == 0 ? kFileAttributeReadOnly : kFileAttributeNormal;
}

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES attributes) {
    (void)attributes;
    if (pathName == nullptr || TooLongForWindows(pathName, kWindowsMaxFolderToCreate)) return FALSE;
    // Only the last level is created; a missing parent fails, as on Windows.
    if (memory_files::On()) return memory_files::MakeFolder(Translated(pathName)) ? TRUE : FALSE;
    return ::mkdir(NativePath(pathName).c_str(), 0777) == 0 ? TRUE : FALSE;
}

extern "C" void TwPlatformSetExecutablePath(const char* path) { executablePath = path == nullptr ? "" : path; }

namespace {

void Mark(std::set<std::string>& paths, const char* path, BOOL on) {
    if (path == nullptr) return;
    if (on) {
        paths.insert(Translated(path));
    } else {
        paths.erase(Translated(path));
    }
}

}  // namespace

extern "C" void TwPlatformLockFile(const char* path, BOOL locked) { Mark(lockedPaths, path, locked); }

extern "C" void TwPlatformSetReadOnly(const char* path, BOOL readOnly) { Mark(readOnlyPaths, path, readOnly); }

extern "C" int TwPlatformOpenFileCount(void) { return openFileCount.load(); }

extern "C" void TwPlatformResetFiles(void) {
    executablePath.clear();
    lockedPaths.clear();
    readOnlyPaths.clear();
}
