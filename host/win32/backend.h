// The Windows backend of the host: the real platform under the same host
// core that natively runs on the platform stand-ins (libtwplatform).
//
// The core calls the same host-facing functions in both builds
// (control_window.h, control_sound.h, control_mmio.h, control_files.h,
// control_simconnect.h); here they act on the real Windows:
//
//   main_window.cpp       a real "FS98MAIN" window, its message loop on the
//                         simulation thread, the modules' real timers on it,
//                         and the clock: real time
//   recording_dsound.cpp  the machine's DirectSound through a recording
//                         wrapper, with a copy of every buffer mixed by the
//                         host (sound.wav)
//   recording_mmio.cpp    the multimedia file functions, recorded
//   host_files.cpp        the simulator's executable path the modules ask for
//   platform/simconnect.cpp  SimConnect, served in-process
//
// A gauge module reaches them through its own import table: loading it
// (module_library.cpp) points its imports of these functions at the ones
// below, so the host sees and serves what the simulator would.
#pragma once

#include <windows.h>
#include <dsound.h>
#include <mmsystem.h>

#include <span>

namespace win32backend {

// What a module's imports are pointed at.
HWND WINAPI HostFindWindowA(LPCSTR className, LPCSTR windowName);
UINT_PTR WINAPI HostSetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL WINAPI HostKillTimer(HWND window, UINT_PTR id);
DWORD WINAPI HostGetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
HRESULT WINAPI RecordingDirectSoundCreate(LPCGUID device, LPDIRECTSOUND* directSound, LPUNKNOWN outer);

// The multimedia file functions the host records (recording_mmio.cpp), by
// name: what a module's imports of them from winmm.dll are pointed at.
struct Replacement {
    const char* name;
    void* function;
};
std::span<const Replacement> RecordingMmioFunctions();

// Silent: the real sound buffers are held at the lowest volume, so the
// machine's sound device plays nothing; what the module did is recorded
// and mixed as ever. Set before the module makes its buffers.
void SetSilent(bool silent);

}  // namespace win32backend
