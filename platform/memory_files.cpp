/*
 * Keeps an in-memory file tree that stands in for the disk while switched on, matching paths
 * without regard to ASCII case. Files, folders and the spelling each was first made with live in
 * one static Store, all looked up by the same lower-cased key. Host calls fill the store and empty
 * it; Create and MakeFolder require the parent folder to exist already, while
 * TwPlatformPutMemoryFile first makes any missing parents.
 */
#include "memory_files.h"
#include "control_files.h"
#include "native_path.h"

#include <map>
#include <set>

namespace memory_files {
namespace {

struct Store {
    bool on = false;
    std::map<std::string, Bytes> files;         // by Key()
    std::map<std::string, std::string> names;   // by Key(): each file's and folder's path as made
    std::set<std::string> folders;              // by Key(), with every parent of every file
};

Store& store() {
    static Store s;
    return s;
}

// Lower-case ASCII, no trailing slash (but "/" stays).
std::string Key(const std::string& path) {
    // Example: "/Data/Sub//" becomes "/data/sub"; a lone "/" stays so the root keeps a key.
    std::string key = path;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// Examples: "/data/sub" gives "/data", "/data" gives "/", and "data" gives an empty key, which
// FolderExists counts as an existing folder.
std::string Parent(const std::string& key) {
    const size_t slash = key.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : key.substr(0, slash);
}

bool FolderExists(const std::string& key) { return key == "/" || key.empty() || store().folders.count(key) != 0; }

// Makes every missing folder above `path`.
void MakeParents(const std::string& path) {
    for (std::string folder = Parent(path); !folder.empty() && folder != "/"; folder = Parent(folder)) {
        // Stops at the first folder already known, because its own parents were made along with
        // it.
        if (!store().folders.insert(Key(folder)).second) break;
        store().names.emplace(Key(folder), folder);
    }
}

}  // namespace

bool On() { return store().on; }

// Returns the spelling the entry was first made with, so "/DATA/x.wav" becomes "/Data/x.wav"; an
// unknown path comes back unchanged.
std::string Resolved(const std::string& path) {
    const auto found = store().names.find(Key(path));
    return found == store().names.end() ? path : found->second;
}

Bytes Find(const std::string& path) {
    const auto found = store().files.find(Key(path));
    return found == store().files.end() ? nullptr : found->second;
}

bool IsFolder(const std::string& path) { return FolderExists(Key(path)); }

Bytes Create(const std::string& path) {
    const std::string key = Key(path);
    // Refuses the root, a path that names a folder, and a path whose parent folder is missing.
    if (key.empty() || key == "/" || store().folders.count(key) != 0 || !FolderExists(Parent(key))) return nullptr;
    Bytes& file = store().files[key];
    // Streams still open on the file see it emptied, as on the disk.
    if (file == nullptr) {
        file = std::make_shared<std::string>();
        store().names.emplace(key, path);
    }
    file->clear();
    return file;
}

bool MakeFolder(const std::string& path) {
    const std::string key = Key(path);
    if (key.empty() || key == "/" || store().files.count(key) != 0 || store().folders.count(key) != 0 ||
        !FolderExists(Parent(key))) {
        return false;
    }
    store().folders.insert(key);
    store().names.emplace(key, path);
    return true;
}

}  // namespace memory_files

extern "C" void TwPlatformUseMemoryFiles(BOOL on) {
    memory_files::Store& s = memory_files::store();
    // Switching off drops every file, folder and name; switching on keeps whatever is already
    // stored.
    s.on = on != FALSE;
    if (!s.on) {
        s.files.clear();
        s.names.clear();
        s.folders.clear();
    }
}

extern "C" BOOL TwPlatformPutMemoryFile(const char* path, const void* bytes, size_t size) {
    using namespace memory_files;
    // Null bytes are accepted only with a size of zero, which gives an empty file.
    if (path == nullptr || (bytes == nullptr && size != 0)) return FALSE;
    const std::string translated = Translated(path);
    MakeParents(translated);
    const Bytes file = Create(translated);
    if (file == nullptr) return FALSE;
    file->assign(static_cast<const char*>(bytes), size);
    return TRUE;
}

extern "C" BOOL TwPlatformRemoveMemoryFile(const char* path) {
    using namespace memory_files;
    if (path == nullptr) return FALSE;
    const std::string key = Key(Translated(path));
    // Only the file and its name go; its folders stay, and an open stream keeps its own reference
    // to the bytes.
    if (store().files.erase(key) == 0) return FALSE;
    store().names.erase(key);
    return TRUE;
}
