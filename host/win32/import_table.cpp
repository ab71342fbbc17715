/*
 * Reads a loaded 32-bit image's import directory in memory to find the address-table entries for
 * an import from a given DLL, by name or by ordinal. ImportSlot returns the first such entry and
 * RedirectImport overwrites every one. ProviderOfImport maps an entry's current address back to
 * the module that contains it. The module handle serves as the image base for every offset.
 */
#include "import_table.h"

#include <cstring>
#include <vector>

namespace win32host {

namespace {

// The handle is the image base; e_lfanew gives the offset from the DOS header to the NT headers,
// which are read with the 32-bit layout.
const IMAGE_NT_HEADERS32* NtHeaders(HMODULE module) {
    auto* base = reinterpret_cast<const BYTE*>(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// Every address-table entry of the module's import, in table order.
std::vector<void**> ImportSlots(HMODULE module, const Import& import) {
    std::vector<void**> slots;
    if (module == nullptr || import.dll == nullptr) return slots;
    auto* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_DATA_DIRECTORY& directory = NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module with no import directory yields no entries.
    if (directory.VirtualAddress == 0) return slots;
    // The descriptor array ends at an entry whose Name is zero.
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name != 0;
         ++entry) {
        // The names stay in the lookup table; the loader wrote the addresses
        // into the address table beside it. Without a lookup table the names
        // are gone, and nothing of that DLL can be matched.
        if (entry->OriginalFirstThunk == 0 || lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), import.dll) != 0) {
            continue;
        }
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + entry->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + entry->FirstThunk);
        // The lookup and address tables advance together, so each name pairs with the entry at the
        // same index; a zero entry ends both.
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            bool match;
            // An entry imported by ordinal only matches an Import whose name is null, and a named
            // entry only matches a named Import.
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) {
                match = import.name == nullptr && IMAGE_ORDINAL32(names->u1.Ordinal) == import.ordinal;
            } else {
                auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                match = import.name != nullptr && std::strcmp(reinterpret_cast<const char*>(byName->Name), import.name) == 0;
            }
            // Every match is kept, so an import listed twice is redirected twice.
            if (match) slots.push_back(reinterpret_cast<void**>(&addresses->u1.Function));
        }
    }
    return slots;
}

}  // namespace

void** ImportSlot(HMODULE module, const Import& import) {
    const std::vector<void**> slots = ImportSlots(module, import);
    return slots.empty() ? nullptr : slots.front();
}

bool RedirectImport(HMODULE module, const Import& import, void* function, std::string* error) {
    const std::vector<void**> slots = ImportSlots(module, import);
    for (void** slot : slots) {
        // The address table may lie in a read-only section once the loader is done.
        DWORD protection = 0;
        // The error text names the import as dll!name or dll!#ordinal, for example dsound.dll!#1.
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
            if (error != nullptr) {
                *error = std::string("cannot write the import table entry of ") + import.dll + "!" +
                         (import.name != nullptr ? import.name : "#" + std::to_string(import.ordinal)) + " (error " +
                         std::to_string(GetLastError()) + ")";
            }
            return false;
        }
        *slot = function;
        // The entry's previous protection is restored after the write.
        VirtualProtect(slot, sizeof *slot, protection, &protection);
    }
    // With no matching entry the result is false and the error is left untouched, which lets a
    // caller tell a missing import from a failed write.
    return !slots.empty();
}

HMODULE ModuleAt(const void* address) {
    HMODULE module = nullptr;
    // The unchanged reference count means no reference is taken, so nothing has to be freed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

HMODULE ProviderOfImport(HMODULE module, const char* dll, const char* function) {
    void** slot = ImportSlot(module, {dll, function});
    // Once an import has been redirected, its entry points into the host's own module instead.
    return slot != nullptr ? ModuleAt(*slot) : nullptr;
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A result equal to the buffer size means the path was cut, and zero means failure; both give
    // an empty string.
    return std::string(path, length < sizeof path ? length : 0);
}

}  // namespace win32host
