// Host-facing view of the native multimedia file I/O stand-ins.
#pragma once

#include <windows.h>

#include <cstdint>

#include "call_records.h"

extern "C" {

// Files opened through mmioOpenA and not closed yet, so that a test can see
// that a reader gave back what it opened.
int TwPlatformOpenMmioCount(void);

// Whether a file opened through mmioOpenA at `path` (written either way,
// translated as mmioOpenA translates it) is still open.
BOOL TwPlatformIsMmioFileOpen(const char* path);

// Every call the module makes on its files, as it is made (call_records.h):
// a host watching the module learns from these which file it is reading.
// Calls `watcher` with the record of every call on an open file and of every
// mmioOpenA, on the thread that made the call; 0 stops it. Calls on a handle
// that is not open are not watched.
void TwMmioWatchCalls(TwMmioCallWatcher watcher, void* context);

}  // extern "C"
