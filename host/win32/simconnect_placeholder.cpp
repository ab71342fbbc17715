// The SimConnect.dll that comes beside twsim.exe, in the private assembly
// folder Microsoft.FlightSimulator.SimConnect with the assembly's manifest:
// there for the Windows loader, which loads a module that uses SimConnect
// only when it finds the side-by-side assembly the module's manifest names.
// twsim.exe points the module's four SimConnect imports at its own,
// in-process SimConnect once the module is loaded, so nothing here is ever
// called by it; a program that did call it would be told that no simulator
// answers.
#include <windows.h>

#include <simconnect.h>

HRESULT SimConnect_Open(HSIMCONNECT* handle, LPCSTR, HWND, DWORD, HANDLE, DWORD) {
    if (handle != nullptr) *handle = nullptr;
    return E_FAIL;
}

HRESULT SimConnect_SubscribeToSystemEvent(HSIMCONNECT, DWORD, const char*) { return E_FAIL; }

HRESULT SimConnect_CallDispatch(HSIMCONNECT, SimConnectDispatchProc, void*) { return E_FAIL; }

HRESULT SimConnect_Close(HSIMCONNECT) { return E_FAIL; }
