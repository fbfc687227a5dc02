// applys.txt as list, show and export read it: opened for reading beside
// the doors that append to it, read at a byte offset, and the doors' append
// lock taken shared for a short while, for the second look at a tail that
// is not a whole block. applys_file_posix.cpp and applys_file_windows.cpp
// define it for their systems; a file is a C library descriptor on both.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace records {

// The descriptor, or -1 with `error` saying why (as strerror does).
int OpenApplys(const std::string& path, std::string& error);
// The bytes read at `at` (0 at the file's end), or -1 with `error` set.
long ReadApplysAt(int file, char* buffer, size_t size, uint64_t at, std::string& error);
// Waits a short while for the append lock, shared: false when no door let
// go of it (the tail is then read again anyway).
bool ShareAppendLock(int file);
void ReleaseAppendLock(int file);
void CloseApplys(int file);

}  // namespace records
