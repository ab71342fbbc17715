// Loading a gauge module on Windows: the Windows loader, the module's
// bitmaps from its own resources, and its imports of what the host watches
// or serves itself pointed at the host's functions (backend.h).
//
// The loader is given a copy of the module file, in a folder of the host's
// own below the temporary folder, beside a copy of the SimConnect assembly
// that lies beside twsim.exe (Microsoft.FlightSimulator.SimConnect\). The
// sound module's manifest names that side-by-side assembly, and the
// loader looks for a private assembly in the folder of the DLL whose
// manifest names it, not in the program's: a .gau in an aircraft's panel
// folder would not find the one beside twsim.exe, and nothing is ever put
// into the aircraft's or the simulator's folders. Where the simulator's
// own SimConnect is installed in Windows' assembly store, the loader takes
// that one first. Either way the module's four SimConnect imports are then
// pointed at the host's in-process SimConnect. The copy also leaves the
// builder's file free to be replaced while it runs: a module loaded again
// is copied again, once no loaded module uses the copy.
#include <windows.h>

#include <simconnect.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <vector>

#include "backend.h"
#include "import_table.h"
#include "module.h"
#include "system_path.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSimConnectAssembly = "Microsoft.FlightSimulator.SimConnect";

// An import the host points at its own function.
struct Redirect {
    win32host::Import import;
    void* to;
};

template <typename F>
void* Address(F* function) {
    return reinterpret_cast<void*>(function);
}

const Redirect kRedirects[] = {
    // DirectSound, by ordinal as the module imports it, or by name.
    {{"dsound.dll", nullptr, 1}, Address(&win32backend::RecordingDirectSoundCreate)},
    {{"dsound.dll", "DirectSoundCreate"}, Address(&win32backend::RecordingDirectSoundCreate)},
    {{"SimConnect.dll", "SimConnect_Open"}, Address(&SimConnect_Open)},
    {{"SimConnect.dll", "SimConnect_SubscribeToSystemEvent"}, Address(&SimConnect_SubscribeToSystemEvent)},
    {{"SimConnect.dll", "SimConnect_CallDispatch"}, Address(&SimConnect_CallDispatch)},
    {{"SimConnect.dll", "SimConnect_Close"}, Address(&SimConnect_Close)},
    {{"user32.dll", "FindWindowA"}, Address(&win32backend::HostFindWindowA)},
    {{"user32.dll", "SetTimer"}, Address(&win32backend::HostSetTimer)},
    {{"user32.dll", "KillTimer"}, Address(&win32backend::HostKillTimer)},
    {{"kernel32.dll", "GetModuleFileNameA"}, Address(&win32backend::HostGetModuleFileNameA)},
};

// The copies of module files the loader was given: one folder for each
// module file, used by every load of that file while one is loaded.
struct Copy {
    fs::path folder;
    int loads = 0;
};

struct Copies {
    fs::path root;  // below the temporary folder, this process's
    std::map<std::wstring, Copy> byOriginal;
    int made = 0;
};

Copies& copies() {
    static Copies c;
    return c;
}

std::wstring Key(const fs::path& original) {
    std::wstring key = original.lexically_normal().native();
    std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
    return key;
}

// The copy of `original` to load (copied now unless a loaded module uses
// it), with the SimConnect assembly beside it. Empty, and why, when it
// cannot be made.
fs::path CopyForLoading(const fs::path& original, std::string* error) {
    Copies& c = copies();
    std::error_code ec;
    if (c.root.empty()) {
        c.root = fs::temp_directory_path(ec) / ("twsim-modules-" + std::to_string(GetCurrentProcessId()));
    }
    Copy& copy = c.byOriginal[Key(original)];
    if (copy.folder.empty()) copy.folder = c.root / std::to_string(++c.made);
    const fs::path file = copy.folder / original.filename();
    if (copy.loads > 0) return file;
    fs::create_directories(copy.folder, ec);
    if (!ec) fs::copy_file(original, file, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        *error = "cannot copy " + systempath::Text(original) + " into " + systempath::Text(copy.folder) +
                 " for loading: " + ec.message();
        return {};
    }
    const fs::path assembly = systempath::ProgramFolder() / kSimConnectAssembly;
    if (fs::is_directory(assembly, ec)) {
        fs::copy(assembly, copy.folder / kSimConnectAssembly,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    }
    return file;
}

void ReleaseCopy(const fs::path& original) {
    Copies& c = copies();
    const auto found = c.byOriginal.find(Key(original));
    if (found == c.byOriginal.end() || --found->second.loads > 0) return;
    std::error_code ec;
    fs::remove_all(found->second.folder, ec);
    c.byOriginal.erase(found);
    if (c.byOriginal.empty()) fs::remove(c.root, ec);  // only when empty
}

// Why the loader refused the module (the caller names the module).
std::string LoadFailure(DWORD code) {
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    std::string why = text;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.')) why.pop_back();
    std::string message = "Windows error " + std::to_string(code) + (why.empty() ? "" : " (" + why + ")");
    // What the module's manifest asks for and could not be found.
    if (code == ERROR_MOD_NOT_FOUND || code == ERROR_SXS_CANT_GEN_ACTCTX) {
        std::error_code ec;
        if (!fs::is_directory(systempath::ProgramFolder() / kSimConnectAssembly, ec)) {
            message += "; a module that uses SimConnect needs the folder " + std::string(kSimConnectAssembly) +
                       " that comes beside twsim.exe, and it is not there";
        }
    }
    return message;
}

BOOL CALLBACK AnyName(HMODULE, LPCSTR, LPSTR, LONG_PTR found) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;  // one is enough
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path, std::string* error) {
    std::string why;
    const fs::path original = fs::absolute(systempath::FromText(path));
    const fs::path copy = CopyForLoading(original, &why);
    if (copy.empty()) {
        if (error != nullptr) *error = why;
        return nullptr;
    }
    // From now on the copy is in use: ReleaseCopy when this fails or the module goes.
    ++copies().byOriginal[Key(original)].loads;
    const HMODULE handle = LoadLibraryW(copy.c_str());
    if (handle == nullptr) {
        const DWORD code = GetLastError();
        ReleaseCopy(original);
        if (error != nullptr) *error = LoadFailure(code);
        return nullptr;
    }
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->handle_ = handle;
    module->loadedFrom_ = systempath::Text(original);
    module->importTable_ = reinterpret_cast<ImportTableRecord*>(GetProcAddress(handle, "ImportTable"));
    module->linkage_ = reinterpret_cast<LinkageHead*>(GetProcAddress(handle, "Linkage"));
    if (!module->CheckExports(error)) return nullptr;
    std::vector<Redirect> redirects(std::begin(kRedirects), std::end(kRedirects));
    for (const win32backend::Replacement& mmio : win32backend::RecordingMmioFunctions()) {
        redirects.push_back({{"winmm.dll", mmio.name}, mmio.function});
    }
    for (const Redirect& redirect : redirects) {
        why.clear();
        if (!win32host::RedirectImport(handle, redirect.import, redirect.to, &why) && !why.empty()) {
            if (error != nullptr) *error = "cannot watch " + path + ": " + why;
            return nullptr;
        }
    }
    return module;
}

LoadedModule::~LoadedModule() {
    if (handle_ == nullptr) return;
    FreeLibrary(static_cast<HMODULE>(handle_));
    ReleaseCopy(systempath::FromText(loadedFrom_));
}

bool LoadedModule::HasBitmapTable() const {
    bool found = false;
    EnumResourceNamesA(static_cast<HMODULE>(handle_), RT_BITMAP, AnyName, reinterpret_cast<LONG_PTR>(&found));
    return found;
}

std::span<const uint8_t> LoadedModule::Bitmap(uint32_t id) const {
    const auto module = static_cast<HMODULE>(handle_);
    if (id == 0 || id > 0xFFFF) return {};
    // A bitmap resource is a packed DIB: no file header, as the native table holds it.
    const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), RT_BITMAP);
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return {};
    return {static_cast<const uint8_t*>(bytes), SizeofResource(module, resource)};
}

bool LoadedModule::Contains(const void* address) const {
    return address != nullptr && win32host::ModuleAt(address) == static_cast<HMODULE>(handle_);
}
