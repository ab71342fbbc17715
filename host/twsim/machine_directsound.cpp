#include "machine_directsound.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <memory>

#include "sound_formats.h"

namespace {

// The module's buffer flags: static, with volume and pan control.
constexpr DWORD kModuleFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC;
constexpr const char* kWindowClass = "twsim check";

using DirectSoundCreateFunction = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

// dsound.dll is loaded when the check runs, not with the program, so that
// twsim.exe starts on a machine without it and falls back on the table.
struct Device {
    HMODULE library = nullptr;
    HWND window = nullptr;
    IDirectSound* sound = nullptr;

    ~Device() {
        if (sound != nullptr) sound->Release();
        if (window != nullptr) DestroyWindow(window);
        if (library != nullptr) FreeLibrary(library);
    }

    // Empty when the device is there; else why not.
    std::string Open() {
        library = LoadLibraryA("dsound.dll");
        if (library == nullptr) return "dsound.dll could not be loaded";
        auto create = reinterpret_cast<DirectSoundCreateFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundCreate")));
        if (create == nullptr) return "dsound.dll has no DirectSoundCreate";
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassA(&windowClass);  // already registered by an earlier check: fine
        window = CreateWindowA(kWindowClass, kWindowClass, 0, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
        const HRESULT created = create(nullptr, &sound, nullptr);
        if (FAILED(created) || sound == nullptr) {
            sound = nullptr;
            return "no sound device (DirectSoundCreate: " + soundformat::ResultName(created) + ")";
        }
        // The module goes on with a device whose cooperative level was
        // refused; so does the check.
        sound->SetCooperativeLevel(window, DSSCL_NORMAL);
        return {};
    }

    HRESULT Ask(const void* format, uint32_t bytes) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = kModuleFlags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = static_cast<LPWAVEFORMATEX>(const_cast<void*>(format));
        IDirectSoundBuffer* buffer = nullptr;
        const HRESULT created = sound->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (buffer != nullptr) buffer->Release();
        return created;
    }
};

}  // namespace

DirectSoundAnswer MachineDirectSound() {
    auto device = std::make_shared<Device>();
    const std::string missing = device->Open();
    if (!missing.empty()) return {"the format table, as " + missing, {}};
    return {"this machine's DirectSound",
            [device](const void* format, uint32_t bytes) { return static_cast<int32_t>(device->Ask(format, bytes)); }};
}
