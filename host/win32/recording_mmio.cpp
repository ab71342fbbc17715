// The multimedia file functions as the module gets them in twsim.exe: its
// imports of them from winmm.dll point here. Each call goes to Windows'
// own; the host is told of it as the native stand-in tells it
// (control_mmio.h's TwMmioWatchCalls: the same records, the files numbered
// from 1 in the order they were opened).
#include <control_mmio.h>

#include <map>

#include "backend.h"

namespace {

struct State {
    std::map<HMMIO, uint32_t> open;  // files open now, and their numbers
    uint32_t opened = 0;
    TwMmioCallWatcher watcher = nullptr;
    void* context = nullptr;
};

State& state() {
    static State s;
    return s;
}

void Watch(uint32_t file, TwMmioMethod method, const char* path = nullptr) {
    const State& s = state();
    if (s.watcher == nullptr) return;
    const TwMmioCallRecord record{file, method, path};
    s.watcher(&record, s.context);
}

// A call on an open file is watched; one on any other handle is Windows'
// to refuse, unwatched.
void Watched(HMMIO file, TwMmioMethod method) {
    const auto found = state().open.find(file);
    if (found != state().open.end()) Watch(found->second, method);
}

}  // namespace

namespace win32backend {

HMMIO WINAPI RecordingMmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags) {
    const HMMIO file = mmioOpenA(path, info, flags);
    // Only a file opened for use gets a number; a parse or an existence
    // check opens nothing.
    uint32_t number = 0;
    if (file != nullptr && (flags & (MMIO_PARSE | MMIO_EXIST)) == 0) {
        number = ++state().opened;
        state().open[file] = number;
    }
    Watch(number, TwMmioMethod::Open, path);
    return file;
}

MMRESULT WINAPI RecordingMmioClose(HMMIO file, UINT flags) {
    Watched(file, TwMmioMethod::Close);
    state().open.erase(file);
    return mmioClose(file, flags);
}

LONG WINAPI RecordingMmioRead(HMMIO file, HPSTR buffer, LONG count) {
    Watched(file, TwMmioMethod::Read);
    return mmioRead(file, buffer, count);
}

LONG WINAPI RecordingMmioSeek(HMMIO file, LONG offset, int origin) {
    Watched(file, TwMmioMethod::Seek);
    return mmioSeek(file, offset, origin);
}

MMRESULT WINAPI RecordingMmioDescend(HMMIO file, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags) {
    Watched(file, TwMmioMethod::Descend);
    return mmioDescend(file, chunk, parent, flags);
}

MMRESULT WINAPI RecordingMmioAscend(HMMIO file, LPMMCKINFO chunk, UINT flags) {
    Watched(file, TwMmioMethod::Ascend);
    return mmioAscend(file, chunk, flags);
}

MMRESULT WINAPI RecordingMmioGetInfo(HMMIO file, LPMMIOINFO info, UINT flags) {
    Watched(file, TwMmioMethod::GetInfo);
    return mmioGetInfo(file, info, flags);
}

MMRESULT WINAPI RecordingMmioSetInfo(HMMIO file, LPCMMIOINFO info, UINT flags) {
    Watched(file, TwMmioMethod::SetInfo);
    return mmioSetInfo(file, info, flags);
}

MMRESULT WINAPI RecordingMmioAdvance(HMMIO file, LPMMIOINFO info, UINT flags) {
    Watched(file, TwMmioMethod::Advance);
    return mmioAdvance(file, info, flags);
}

}  // namespace win32backend

extern "C" {

int TwPlatformOpenMmioCount(void) { return static_cast<int>(state().open.size()); }

void TwMmioWatchCalls(TwMmioCallWatcher watcher, void* context) {
    state().watcher = watcher;
    state().context = context;
}

}  // extern "C"
