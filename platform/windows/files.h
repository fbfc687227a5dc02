// The Windows side of the DOS file services: the table of open files that
// DOS handles index. The error table, the fault seam and the lock's wait
// are the hosted ones (dos_files.h); here a host error is a Win32 error
// code.
#pragma once

#include <stdint.h>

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
