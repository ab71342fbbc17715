// Host-facing view of the native multimedia file I/O stand-ins.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {

// Files opened through mmioOpenA and not closed yet, so that a test can see
// that a reader gave back what it opened.
int TwPlatformOpenMmioCount(void);

// Whether a file opened through mmioOpenA at `path` (written either way,
// translated as mmioOpenA translates it) is still open.
BOOL TwPlatformIsMmioFileOpen(const char* path);

// Every call the module makes on its files, as it is made: a host watching
// the module learns from these which file it is reading (the sound module
// asks for a sound buffer right after opening, or going back to the start
// of, the WAV file the buffer is for).
enum class TwMmioMethod : uint32_t { Open, Close, Read, Seek, Descend, Ascend, GetInfo, SetInfo, Advance };
struct TwMmioCallRecord {
    uint32_t file;        // the file's number, from 1 in the order files were opened (never
                          // used again); 0 for a failed mmioOpenA
    TwMmioMethod method;
    const char* path;     // mmioOpenA: the path as the caller gave it; 0 for the others
};
// Calls `watcher` with the record of every call on an open file and of every
// mmioOpenA, on the thread that made the call; 0 stops it. Calls on a handle
// that is not open are not watched.
typedef void (*TwMmioCallWatcher)(const struct TwMmioCallRecord* call, void* context);
void TwMmioWatchCalls(TwMmioCallWatcher watcher, void* context);

}  // extern "C"
