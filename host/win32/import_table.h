// A loaded module's own import table: which function the loader gave it for
// an import, and pointing an import at another function, as the host does
// for what it watches or serves itself (DirectSound through a recording
// wrapper, SimConnect in-process).
#pragma once

#include <windows.h>

#include <string>

namespace win32host {

// An import as the module's import table names it: from `dll` (compared
// without regard to case), by name, or by ordinal when `name` is 0.
struct Import {
    const char* dll;
    const char* name;
    WORD ordinal = 0;
};

// The address-table entry the loader filled for the import; 0 when the
// module has no such import. An import by name matches an entry that names
// it; an import by ordinal, an entry by that ordinal.
void** ImportSlot(HMODULE module, const Import& import);

// Points the module's import at `function` (every entry for it, should the
// table hold it twice). False, with nothing changed, when the module has no
// such import; false too when the table cannot be written, with `error`
// saying why.
bool RedirectImport(HMODULE module, const Import& import, void* function, std::string* error = nullptr);

// The module whose code lies at `address` (GetModuleHandleEx by address), or 0.
HMODULE ModuleAt(const void* address);
// The DLL `module` really calls for its import `function` from `dll`: the
// one its address-table entry points into. 0 when it has no such import.
HMODULE ProviderOfImport(HMODULE module, const char* dll, const char* function);
// The full path of a loaded module.
std::string ModulePath(HMODULE module);

}  // namespace win32host
