// Host-facing control of the native file stand-ins.
//
// The modules see only _fsopen, GetModuleFileNameA, GetFileAttributesA and
// CreateDirectoryA. The host decides where the simulator's executable is
// (which fixes every folder the sound module uses), can hold a file locked
// the way another program holding it open without sharing would, and can ask
// how many files the modules still hold open.
#pragma once

#include <windows.h>

#include <stddef.h>

extern "C" {

// The path GetModuleFileNameA(NULL, ...) returns from now on: the simulator's
// executable. Backslashes or slashes are both fine; only the folder part
// matters to the modules. 0 or "" goes back to this process's own executable.
void TwPlatformSetExecutablePath(const char* path);

// While locked, every _fsopen of `path` fails, as on Windows when another
// program holds the file open without sharing. Paths compare after the same
// translation _fsopen applies (backslashes to slashes).
void TwPlatformLockFile(const char* path, BOOL locked);

// While set, opening `path` through _fsopen for writing ("w", "a" or any
// mode with "+") fails with EACCES, as on Windows for a file with the
// read-only attribute, which stops every writer (here even root, whom the
// file's own permission bits do not stop); reading still opens it, and
// GetFileAttributesA reports it read-only. Paths compare as for
// TwPlatformLockFile.
void TwPlatformSetReadOnly(const char* path, BOOL readOnly);

// Files opened through _fsopen and not closed yet.
int TwPlatformOpenFileCount(void);

// While on, _fsopen, GetFileAttributesA, CreateDirectoryA and mmioOpenA
// see only files and folders kept in memory, never the disk: for fuzzers,
// which open the same few files many thousand times a second. Names compare
// without regard to ASCII case, locks and read-only marks apply as on the
// disk, and streams behave the same. Turning it off forgets every file in
// memory (streams still open keep what they hold).
void TwPlatformUseMemoryFiles(BOOL on);

// Puts a file of `size` bytes at `path` (written either way) into memory,
// with every folder above it; an existing file is replaced. FALSE when a
// folder of that name exists.
BOOL TwPlatformPutMemoryFile(const char* path, const void* bytes, size_t size);

// Removes the file at `path` from memory (streams still open on it keep
// it); FALSE when there is no such file.
BOOL TwPlatformRemoveMemoryFile(const char* path);

// Back to the process's own executable path, no locked and no read-only
// files. Open files stay open (and counted).
void TwPlatformResetFiles(void);

}  // extern "C"
