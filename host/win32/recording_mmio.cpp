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

// The function a module's import of `Real` is pointed at: the call watched,
// then Windows' own.
template <TwMmioMethod Method, auto Real>
struct Recorded;
template <TwMmioMethod Method, typename Result, typename... Arguments, Result(WINAPI* Real)(HMMIO, Arguments...)>
struct Recorded<Method, Real> {
    static Result WINAPI Call(HMMIO file, Arguments... arguments) {
        Watched(file, Method);
        return Real(file, arguments...);
    }
};

HMMIO WINAPI RecordedOpen(LPSTR path, LPMMIOINFO info, DWORD flags) {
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

MMRESULT WINAPI RecordedClose(HMMIO file, UINT flags) {
    Watched(file, TwMmioMethod::Close);
    state().open.erase(file);
    return mmioClose(file, flags);
}

template <typename F>
void* Address(F* function) {
    return reinterpret_cast<void*>(function);
}

const win32backend::Replacement kRecorded[] = {
    {"mmioOpenA", Address(&RecordedOpen)},
    {"mmioClose", Address(&RecordedClose)},
    {"mmioRead", Address(&Recorded<TwMmioMethod::Read, &mmioRead>::Call)},
    {"mmioSeek", Address(&Recorded<TwMmioMethod::Seek, &mmioSeek>::Call)},
    {"mmioDescend", Address(&Recorded<TwMmioMethod::Descend, &mmioDescend>::Call)},
    {"mmioAscend", Address(&Recorded<TwMmioMethod::Ascend, &mmioAscend>::Call)},
    {"mmioGetInfo", Address(&Recorded<TwMmioMethod::GetInfo, &mmioGetInfo>::Call)},
    {"mmioSetInfo", Address(&Recorded<TwMmioMethod::SetInfo, &mmioSetInfo>::Call)},
    {"mmioAdvance", Address(&Recorded<TwMmioMethod::Advance, &mmioAdvance>::Call)},
};

}  // namespace

namespace win32backend {

std::span<const Replacement> RecordingMmioFunctions() { return kRecorded; }

}  // namespace win32backend

extern "C" {

int TwPlatformOpenMmioCount(void) { return static_cast<int>(state().open.size()); }

void TwMmioWatchCalls(TwMmioCallWatcher watcher, void* context) {
    state().watcher = watcher;
    state().context = context;
}

}  // extern "C"
