// The Windows side of the DOS file services: how Win32 errors become DOS
// error numbers, how DOS names become Windows paths, the lock's wait and
// the table of open files that DOS handles index. The fault seam is the
// hosted layer's (hosted/dos_fault.h); a host error here is a Win32 error
// code, which is what a number in APPLY_TEST_DOS_FAULT names on Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/hosted/lock_wait.h"
#include "platform/runtime/pstring.h"

// The DOS error number that a Win32 error code stands for.
uint16_t DosErrorFromHost(int hostError);

// The Windows path of a DOS name: the name itself, cut as DOS cuts it (79
// characters, or up to a NUL). False when it does not fit in `size` bytes.
bool DosHostPath(const PString& name, char* out, size_t size);

constexpr int kWindowsMaxFiles = 64;  // DOS handles 0 to 63
constexpr int kWindowsFirstFile = 5;  // after DOS's five standard handles
constexpr int kWindowsPathMax = 96;   // a DOS name of 79 and a NUL, with room

struct WindowsFile {
    void* handle = nullptr;  // the Win32 HANDLE; nullptr: a free entry
    bool standard = false;   // one of the process's standard handles: never closed here
    bool appending = false;  // writes land at the file's end
    bool locked = false;     // holds the append lock
    char path[kWindowsPathMax] = {};
};

struct WindowsFiles {
    WindowsFile open[kWindowsMaxFiles];
};
extern WindowsFiles windowsFiles;
