// DOS file services over Win32 files, in binary mode (no text translation).
// A DOS handle is an index into the table of open files below; 0 to 2 are
// the standard handles. Win32 error codes become the DOS error numbers of
// the other builds (the table in DosErrorFromHost).
//
// Every file is opened sharing read, write and delete with other processes,
// whatever sharing bits the open mode carries: Windows enforces share modes
// and byte locks, and a reader of applys.txt (the review tool, an editor)
// must never be refused or blocked by a running door. The nodes coordinate
// through DosLockFile alone, whose lock lies past any real end of a file.
#include <windows.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "platform/hosted/dos_fault.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/events.h"
#include "platform/windows/files.h"

WindowsFiles windowsFiles;

namespace {

constexpr int kDosNameMax = 79;
// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr int kErrorDiskQuotaExceeded = 1295;
// The byte the append lock takes: far past any real end of the file, so a
// write of data never meets it (the DOS build locks the same byte).
constexpr DWORD kLockOffset = 0x7FFFFFFF;

// --- fault injection -------------------------------------------------------

// True when this call of `op` is to fail; the injected error is then the
// thread's last error.
bool Injected(DosOp op) {
    int error = 0;
    if (!DosFaultFails(op, error)) return false;
    SetLastError(static_cast<DWORD>(error));
    return true;
}

// --- the table of open files -----------------------------------------------

WindowsFile* Entry(DosHandle handle) {
    if (handle >= kWindowsMaxFiles) return nullptr;
    WindowsFile& f = windowsFiles.open[handle];
    if (handle <= 2 && f.handle == nullptr) {
        // The standard handles, taken as the process has them now.
        const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        const HANDLE h = GetStdHandle(which[handle]);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
        f.handle = h;
        f.standard = true;
    }
    return f.handle != nullptr ? &f : nullptr;
}

uint16_t Adopt(HANDLE h, bool appending, const char* path, DosHandle& handle) {
    for (int i = kWindowsFirstFile; i < kWindowsMaxFiles; ++i) {
        WindowsFile& f = windowsFiles.open[i];
        if (f.handle != nullptr) continue;
        f = WindowsFile{};
        f.handle = h;
        f.appending = appending;
        const size_t n = strnlen(path, sizeof f.path - 1);
        memcpy(f.path, path, n);
        f.path[n] = '\0';
        handle = static_cast<DosHandle>(i);
        return kDosOk;
    }
    CloseHandle(h);
    return kDosNoHandle;
}

bool IsDisk(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// --- names -----------------------------------------------------------------

bool WindowsPath(const PString& name, char (&out)[kWindowsPathMax]) { return DosHostPath(name, out, sizeof out); }

// An error of a name: Windows itself tells a missing file (2) from a
// missing directory on the way (3), as DOS does.
uint16_t NameError(DWORD error) { return DosErrorFromHost(static_cast<int>(error)); }

// A creation that fails for want of room: the directory has no room for
// another entry, which DOS answers with 5. A missing entry can only be the
// directory itself (3), as on the other builds.
uint16_t CreateError(DWORD error) {
    const uint16_t err = NameError(error);
    if (err == kDosDiskWriteError) return kDosAccessDenied;
    return err == kDosFileNotFound ? uint16_t{kDosPathNotFound} : err;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What DOS may open as a file: a disk file or a character device (NUL,
// a printer); a pipe or anything else is refused with 5.
uint16_t Usable(HANDLE h) {
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR ? uint16_t{kDosOk} : uint16_t{kDosAccessDenied};
}

// DOS refuses to write to a read-only file. Windows refuses it too, but
// Wine run by root does not (its read-only attribute is the Unix write
// bits, which root passes): the attribute is looked at here, so that every
// host refuses alike.
bool ReadOnly(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

uint16_t AccessFor(uint8_t mode, DWORD& access, bool appending) {
    switch (mode & 0x07) {
    case kOpenRead: access = GENERIC_READ; return kDosOk;
    // An append handle has no right to write anywhere but the end: each
    // write lands there as the file is at that moment. It may read too,
    // since Windows locks a range only through a handle that may read or
    // write its data (the append lock).
    case kOpenWrite:
        access = appending ? FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
        return kDosOk;
    case kOpenReadWrite:
        access = appending ? GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_READ | GENERIC_WRITE;
        return kDosOk;
    default: return kDosInvalidAccess;
    }
}

uint16_t OpenWith(const PString& name, uint8_t mode, DWORD disposition, bool appending, DosHandle& handle) {
    char path[kWindowsPathMax];
    if (!WindowsPath(name, path)) return kDosPathNotFound;
    DWORD access = 0;
    if (const uint16_t err = AccessFor(mode, access, appending); err != kDosOk) return err;
    const DWORD attributes = GetFileAttributesA(path);
    const bool creating = disposition == OPEN_ALWAYS && attributes == INVALID_FILE_ATTRIBUTES;
    if ((mode & 0x07) != kOpenRead && ReadOnly(attributes)) return kDosAccessDenied;
    if (Injected(creating ? DosOp::Create : DosOp::Open))
        return creating ? CreateError(GetLastError()) : NameError(GetLastError());
    const HANDLE h = CreateFileA(path, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return creating ? CreateError(GetLastError()) : NameError(GetLastError());
    if (const uint16_t err = Usable(h); err != kDosOk) {
        CloseHandle(h);
        return err;
    }
    return Adopt(h, appending, path, handle);
}

}  // namespace

int DosHostErrorFromErrno(int errnoValue) {
    // For each errno name the POSIX build maps, the Win32 error a Windows
    // call reports in that case, giving the same DOS number.
    struct Pair {
        int errnoValue;
        DWORD win32;
    };
    static constexpr Pair kPairs[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ELOOP, ERROR_PATH_NOT_FOUND},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_FILE_EXISTS},
        {ETXTBSY, ERROR_SHARING_VIOLATION},
        {EBUSY, ERROR_SHARING_VIOLATION},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOSPC, ERROR_DISK_FULL},
        {EFBIG, ERROR_FILE_TOO_LARGE},
        {EROFS, ERROR_WRITE_PROTECT},
        {ENXIO, ERROR_DEV_NOT_EXIST},
        {ENODEV, ERROR_DEV_NOT_EXIST},
        {EIO, ERROR_GEN_FAILURE},
    };
    for (const Pair& p : kPairs)
        if (p.errnoValue == errnoValue) return static_cast<int>(p.win32);
    return 0;
}

uint16_t DosErrorFromHost(int hostError) {
    // Win32 errors 1 to 18 are DOS's own numbers; 19 to 31 are DOS's
    // critical errors 0 to 12 (write-protected .. general failure), which
    // the other builds report as 150 + that code.
    switch (hostError) {
    case ERROR_FILE_NOT_FOUND: return kDosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return kDosPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kDosNoHandle;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
    case ERROR_PIPE_BUSY:
    case ERROR_DIR_NOT_EMPTY: return kDosAccessDenied;
    case ERROR_INVALID_HANDLE: return kDosInvalidHandle;
    case ERROR_INVALID_ACCESS: return kDosInvalidAccess;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case kErrorDiskQuotaExceeded: return kDosDiskWriteError;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST: return kDosDriveNotReady;
    default: break;
    }
    if (hostError >= ERROR_WRITE_PROTECT && hostError <= ERROR_GEN_FAILURE)
        return static_cast<uint16_t>(kDosCriticalBase + (hostError - ERROR_WRITE_PROTECT));
    return kDosGeneralFailure;
}

// A Windows path is the DOS name itself (Windows takes drive letters,
// backslashes and any case), cut as DOS cuts it: at most 79 characters,
// ending at a NUL.
bool DosHostPath(const PString& name, char* out, size_t size) {
    int n = name.Length() < kDosNameMax ? name.Length() : kDosNameMax;
    const uint8_t* s = name.Data();
    for (int i = 0; i < n; ++i)
        if (s[i] == 0) n = i;
    if (static_cast<size_t>(n) + 1 > size) return false;
    memcpy(out, s, static_cast<size_t>(n));
    out[n] = '\0';
    return true;
}

uint16_t DosGetAttributes(const PString& name, uint16_t& attributes) {
    char path[kWindowsPathMax];
    if (!WindowsPath(name, path)) return kDosPathNotFound;
    const DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES) return NameError(GetLastError());
    // The DOS attribute bits are Windows's own low six.
    attributes = static_cast<uint16_t>(a & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive));
    return kDosOk;
}

// DOS has no links, and a Windows link is followed as Windows follows it.
uint16_t DosCreate(const PString& name, uint16_t attributes, DosHandle& handle, DosLinks) {
    char path[kWindowsPathMax];
    if (!WindowsPath(name, path)) return kDosPathNotFound;
    if (ReadOnly(GetFileAttributesA(path))) return kDosAccessDenied;
    if (Injected(DosOp::Create)) return CreateError(GetLastError());
    const DWORD flags = (attributes & kAttrReadOnly) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    // A directory is refused by Windows itself (access denied), as DOS
    // refuses it.
    const HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return CreateError(GetLastError());
    if (const uint16_t err = Usable(h); err != kDosOk) {
        CloseHandle(h);
        return err;
    }
    return Adopt(h, false, path, handle);
}

uint16_t DosOpen(const PString& name, uint8_t mode, DosHandle& handle, DosLinks) {
    return OpenWith(name, mode, OPEN_EXISTING, false, handle);
}

uint16_t DosOpenForAppend(const PString& name, uint8_t mode, DosHandle& handle, DosLinks) {
    return OpenWith(name, mode, OPEN_ALWAYS, true, handle);
}

uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    if (Injected(DosOp::Read)) return DosErrorFromHost(static_cast<int>(GetLastError()));
    DWORD n = 0;
    if (!ReadFile(f->handle, buffer, count, &n, nullptr)) {
        const DWORD e = GetLastError();
        // The other end of a pipe closed: the end of the input.
        if (e != ERROR_BROKEN_PIPE && e != ERROR_HANDLE_EOF) return DosErrorFromHost(static_cast<int>(e));
    }
    done = static_cast<uint16_t>(n);
    return kDosOk;
}

uint16_t DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    if (count == 0) {
        if (Injected(DosOp::Write)) return DosErrorFromHost(static_cast<int>(GetLastError()));
        // Devices have no length to cut.
        if (!IsDisk(f->handle) || SetEndOfFile(f->handle)) return kDosOk;
        return DosErrorFromHost(static_cast<int>(GetLastError()));
    }
    uint16_t allowed = count;
    int injected = 0;
    const DosWriteFault fault = DosFaultWrite(count, allowed, injected);
    if (fault == DosWriteFault::Fails) return DosErrorFromHost(injected);
    DWORD hostError = 0;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    while (done < allowed) {
        DWORD n = 0;
        // An append names the file's end as its offset as well, which
        // Windows takes as the end at the moment of the write.
        OVERLAPPED atEnd = {};
        atEnd.Offset = atEnd.OffsetHigh = 0xFFFFFFFF;
        if (!WriteFile(f->handle, p + done, allowed - done, &n, f->appending && IsDisk(f->handle) ? &atEnd : nullptr)) {
            hostError = GetLastError();
            break;
        }
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
        // An append lands whole at the end or not at all: a short one
        // means no room, and the rest would follow another node's block.
        if (f->appending) break;
    }
    if (fault == DosWriteFault::Cut && hostError == 0) hostError = static_cast<DWORD>(injected);
    if (hostError == 0) return kDosOk;
    const uint16_t err = DosErrorFromHost(static_cast<int>(hostError));
    // A full disk is a short write, as on DOS: the caller decides (101).
    return err == kDosDiskWriteError ? uint16_t{kDosOk} : err;
}

uint16_t DosSeek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) {
    DWORD method;
    switch (origin) {
    case kSeekStart: method = FILE_BEGIN; break;
    case kSeekCurrent: method = FILE_CURRENT; break;
    case kSeekEnd: method = FILE_END; break;
    default: return 1;  // invalid function
    }
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    if (Injected(DosOp::Seek)) return DosErrorFromHost(static_cast<int>(GetLastError()));
    if (!IsDisk(f->handle)) {
        position = 0;  // a device has no position
        return kDosOk;
    }
    LARGE_INTEGER to, at;
    to.QuadPart = offset;
    if (!SetFilePointerEx(f->handle, to, &at, method)) return DosErrorFromHost(static_cast<int>(GetLastError()));
    position = static_cast<uint32_t>(at.QuadPart);
    return kDosOk;
}

uint16_t DosClose(DosHandle handle) {
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    const bool injected = Injected(DosOp::Close);
    const DWORD injectedError = GetLastError();
    if (f->locked) {
        // Released before the close: Windows may keep a closed handle's
        // lock a while longer, and the next node waits for it.
        OVERLAPPED at = {};
        at.Offset = kLockOffset;
        UnlockFileEx(f->handle, 0, 1, 0, &at);
    }
    const bool closed = f->standard || CloseHandle(f->handle);
    const DWORD error = GetLastError();
    *f = WindowsFile{};
    if (injected) return DosErrorFromHost(static_cast<int>(injectedError));
    return closed ? uint16_t{kDosOk} : DosErrorFromHost(static_cast<int>(error));
}

uint16_t DosCommit(DosHandle handle) {
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    if (Injected(DosOp::Commit)) return DosErrorFromHost(static_cast<int>(GetLastError()));
    // A device keeps nothing back.
    if (!IsDisk(f->handle) || FlushFileBuffers(f->handle)) return kDosOk;
    return DosErrorFromHost(static_cast<int>(GetLastError()));
}

// The free space of the file's volume, as DOS's figure is its drive's.
uint16_t DosRoomToAppend(DosHandle handle, uint32_t count, bool& fits) {
    fits = true;
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    if (!IsDisk(f->handle) || f->path[0] == '\0') return kDosOk;
    char dir[kWindowsPathMax];
    strcpy(dir, f->path);
    char* slash = strrchr(dir, '\\');
    if (char* other = strrchr(dir, '/'); other != nullptr && (slash == nullptr || other > slash)) slash = other;
    if (slash != nullptr) slash[1] = '\0';
    else strcpy(dir, ".\\");
    ULARGE_INTEGER available;
    if (GetDiskFreeSpaceExA(dir, &available, nullptr, nullptr)) fits = available.QuadPart >= count;
    return kDosOk;
}

uint16_t DosDeviceInfo(DosHandle handle, uint16_t& info) {
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    info = GetFileType(f->handle) == FILE_TYPE_CHAR ? kDevCharacter : 0;
    return kDosOk;
}

// Asked again at short intervals rather than waited for, so that the wait
// has an end (the holder may be an editor or a stopped process) and a
// caller who hangs up meanwhile ends it at once.
uint16_t DosLockFile(DosHandle handle, bool& locked) {
    locked = false;
    WindowsFile* f = Entry(handle);
    if (f == nullptr) return kDosInvalidHandle;
    if (Injected(DosOp::Lock)) return DosErrorFromHost(static_cast<int>(GetLastError()));
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        OVERLAPPED at = {};
        at.Offset = kLockOffset;
        if (LockFileEx(f->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            locked = f->locked = true;
            return kDosOk;
        }
        const DWORD e = GetLastError();
        if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) return DosErrorFromHost(static_cast<int>(e));
        if (CallerGone() || GetTickCount64() - start >= dosLockWait.boundMs) return kDosOk;
        Sleep(dosLockWait.retryMs);
    }
}
