// applys.txt read on Windows: opened sharing read, write and delete, so no
// door is refused or held up, and read at offsets with ReadFile. Windows
// locks are mandatory, so only the byte the doors' append lock takes is
// locked shared (the byte platform/windows/files.cpp locks, far past any
// real end of the file), never the data.
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>

#include "tools/records/applys_file.h"

namespace records {
namespace {

constexpr DWORD kTailLockTries = 40;
constexpr DWORD kTailLockPauseMs = 50;
constexpr DWORD kAppendLockOffset = 0x7FFFFFFF;

HANDLE Handle(int file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file)); }

std::string Win32Text(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return strerror(EACCES);
    default: return "Windows error " + std::to_string(error);
    }
}

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

int OpenApplys(const std::string& path, std::string& error) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = Win32Text(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = strerror(EMFILE);
        CloseHandle(h);
    }
    return fd;
}

long ReadApplysAt(int file, char* buffer, size_t size, uint64_t at, std::string& error) {
    OVERLAPPED o = At(at);
    DWORD n = 0;
    if (ReadFile(Handle(file), buffer, static_cast<DWORD>(size), &n, &o)) return static_cast<long>(n);
    const DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return 0;
    error = Win32Text(e);
    return -1;
}

bool ShareAppendLock(int file) {
    for (DWORD i = 0; i < kTailLockTries; ++i) {
        OVERLAPPED o = At(kAppendLockOffset);
        if (LockFileEx(Handle(file), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
        Sleep(kTailLockPauseMs);
    }
    return false;
}

void ReleaseAppendLock(int file) {
    OVERLAPPED o = At(kAppendLockOffset);
    UnlockFileEx(Handle(file), 0, 1, 0, &o);
}

void CloseApplys(int file) { _close(file); }

}  // namespace records
