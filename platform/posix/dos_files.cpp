// DOS file services over POSIX. A DOS handle is the host file descriptor.
//
// Sharing bits of the open mode are accepted and not enforced: the host has
// no mandatory share modes. Where the system needs coordination it asks for
// it with DosLockFile.
#include "platform/posix/dos_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/hosted/dos_fault.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/events.h"
#include "platform/runtime/settings.h"

namespace {

// Host errno -> DOS error number, the one place where this is decided.
//
//   ENOENT                         2   file not found (3 when a directory
//                                      on the way is missing, see NameError)
//   ENOTDIR ENAMETOOLONG ELOOP     3   path not found
//   EMFILE ENFILE                  4   no free handle
//   EACCES EPERM EISDIR EEXIST
//   ETXTBSY EBUSY EINVAL           5   access denied (also: a directory where
//                                      a file is wanted, a read-only file
//                                      opened for writing; decided by the
//                                      services themselves)
//   EBADF                          6   invalid handle
//   ENOSPC EDQUOT EFBIG          101   the write stored fewer bytes (a
//                                      creation: 5, and ENOENT 3, see
//                                      CreateError)
//   EROFS                        150   critical: write-protected disk
//   ENOMEDIUM ENXIO ENODEV       152   critical: drive not ready (ENXIO
//                                      on a socket, or on a named pipe that
//                                      nobody reads: 5, see NameError)
//   EIO and anything else        162   critical: general failure
//
// Critical errors (150 + device code) are returned like any other; nothing
// here ever asks the user.
struct HostErrorEntry {
    int hostError;
    uint16_t dosError;
};
constexpr HostErrorEntry kHostErrors[] = {
    {ENOENT, kDosFileNotFound},     {ENOTDIR, kDosPathNotFound}, {ENAMETOOLONG, kDosPathNotFound},
    {ELOOP, kDosPathNotFound},      {EMFILE, kDosNoHandle},      {ENFILE, kDosNoHandle},
    {EACCES, kDosAccessDenied},     {EPERM, kDosAccessDenied},   {EISDIR, kDosAccessDenied},
    {EEXIST, kDosAccessDenied},     {ETXTBSY, kDosAccessDenied}, {EBUSY, kDosAccessDenied},
    {EINVAL, kDosAccessDenied},     {EBADF, kDosInvalidHandle},  {ENOSPC, kDosDiskWriteError},
    {EDQUOT, kDosDiskWriteError},   {EFBIG, kDosDiskWriteError}, {EROFS, kDosWriteProtected},
    {ENOMEDIUM, kDosDriveNotReady}, {ENXIO, kDosDriveNotReady},  {ENODEV, kDosDriveNotReady},
    {EIO, kDosGeneralFailure},
};

constexpr size_t kPathMax = 4096;

uint64_t NowMs() {
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
constexpr int kDosNameMax = 79;

// --- fault injection -------------------------------------------------------

// True when this call of `op` is to fail; sets errno to the injected error.
bool Injected(DosOp op) {
    int hostError = 0;
    if (!DosFaultFails(op, hostError)) return false;
    errno = hostError;
    return true;
}

// --- names -----------------------------------------------------------------

bool Exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// What the door keeps its data in: regular files, and character devices
// (a printer, /dev/null) where DOS allows a device name. A named pipe, a
// socket, a directory or a block device is none of them: DOS would answer
// 5 for anything it cannot open as a file.
bool UsableAsFile(mode_t mode) { return S_ISREG(mode) || S_ISCHR(mode); }

// ENOENT on a name means 3 when the directory that would hold it is missing;
// ENXIO (a socket, or a named pipe that nobody reads) is no file to use.
uint16_t NameError(int hostError, const char* path) {
    struct stat what;
    if (hostError == ENXIO && stat(path, &what) == 0 && !UsableAsFile(what.st_mode)) return kDosAccessDenied;
    if (hostError != ENOENT) return DosErrorFromHost(hostError);
    const char* slash = strrchr(path, '/');
    if (slash == nullptr || slash == path) return kDosFileNotFound;
    char dir[kPathMax];
    const size_t n = static_cast<size_t>(slash - path);
    memcpy(dir, path, n);
    dir[n] = '\0';
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    return kDosFileNotFound;
}

// A failed creation. The host's "no space" for a new name means the
// directory has no room for another entry (no free inode), which DOS
// answers with 5; "no such entry" can only be the directory itself, gone or
// never there, which DOS calls path not found.
uint16_t CreateError(int hostError, const char* path) {
    switch (hostError) {
    case ENOSPC:
    case EDQUOT: return kDosAccessDenied;
    case ENOENT: return kDosPathNotFound;
    default: return NameError(hostError, path);
    }
}

// Replaces each component that does not exist as written by a directory
// entry that matches it without regard to case. Stops at the first
// component that matches nothing: the rest stays as written.
void ResolveCase(char* path) {
    if (Exists(path)) return;
    char* p = path;
    while (*p == '/') ++p;
    while (*p != '\0') {
        char* end = strchr(p, '/');
        const char saved = end ? *end : '\0';
        if (end) *end = '\0';
        bool found = Exists(path);
        if (!found) {
            // The directory holding this component: what comes before it.
            char dir[kPathMax];
            if (p == path) {
                strcpy(dir, ".");
            } else if (p == path + 1) {
                strcpy(dir, "/");
            } else {
                const size_t n = static_cast<size_t>(p - path - 1);
                memcpy(dir, path, n);
                dir[n] = '\0';
            }
            if (DIR* d = opendir(dir)) {
                while (struct dirent* e = readdir(d)) {
                    if (strlen(e->d_name) == strlen(p) && strcasecmp(e->d_name, p) == 0) {
                        memcpy(p, e->d_name, strlen(p));
                        found = true;
                        break;
                    }
                }
                closedir(d);
            }
        }
        if (end) *end = saved;
        if (!found || end == nullptr) return;
        p = end;
        while (*p == '/') ++p;
    }
}

bool HostPath(const PString& name, char (&out)[kPathMax]) { return DosHostPath(name, out, sizeof out); }

bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The permissions a file made here is created with, before the umask: the
// door's files (applys.txt, the capture file) hold callers' names, phone
// numbers and what they typed, so other local users get nothing, and the
// group can read and append, as the nodes of one board may run as different
// users of the BBS's group. The read-only attribute takes the write bits
// away. A file that exists keeps its mode: its owner chose it.
constexpr mode_t kNewFileMode = 0660;
constexpr mode_t kNewReadOnlyFileMode = 0440;

// Every open is made with O_NONBLOCK, so that it returns at once whatever
// the name turns out to be (a named pipe waits for its other end, a serial
// line for its carrier); FinishOpen takes the flag off again for a file the
// door uses, so reads and writes wait as DOS's do.
constexpr int kOpenAlways = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Checks a freshly opened descriptor against what DOS allows: a file or a
// character device only, no writing to a read-only file (the host would let
// root do it).
uint16_t CheckOpened(int fd, bool writing) {
    struct stat st;
    if (fstat(fd, &st) != 0) return DosErrorFromHost(errno);
    if (!UsableAsFile(st.st_mode)) return kDosAccessDenied;
    if (writing && S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode)) return kDosAccessDenied;
    return kDosOk;
}

uint16_t FinishOpen(int fd, bool writing, DosHandle& handle) {
    uint16_t err = CheckOpened(fd, writing);
    if (err == kDosOk && fd > 0xFFFF) err = kDosNoHandle;
    if (err == kDosOk && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = DosErrorFromHost(errno);
    if (err != kDosOk) {
        close(fd);
        return err;
    }
    handle = static_cast<DosHandle>(fd);
    return kDosOk;
}

// A refused link (DosLinks::Refuse) at the name's end is denied access.
int LinkFlags(DosLinks links) { return links == DosLinks::Refuse ? O_NOFOLLOW : 0; }
uint16_t LinkError(int hostError, const char* path, DosLinks links) {
    struct stat st;
    if (hostError == ELOOP && links == DosLinks::Refuse && lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        return kDosAccessDenied;
    return kDosOk;
}

int OpenFlags(uint8_t mode, bool& writing, bool& valid) {
    valid = true;
    writing = true;
    switch (mode & 0x07) {
    case kOpenRead: writing = false; return O_RDONLY;
    case kOpenWrite: return O_WRONLY;
    case kOpenReadWrite: return O_RDWR;
    default: valid = false; return 0;
    }
}

}  // namespace

int DosHostErrorFromErrno(int errnoValue) { return errnoValue; }

uint16_t DosErrorFromHost(int hostError) {
    for (const HostErrorEntry& e : kHostErrors)
        if (e.hostError == hostError) return e.dosError;
    return kDosGeneralFailure;
}

bool DosHostPath(const PString& name, char* out, size_t size) {
    int n = name.Length() < kDosNameMax ? name.Length() : kDosNameMax;
    const uint8_t* s = name.Data();
    for (int i = 0; i < n; ++i)
        if (s[i] == 0) n = i;  // a host path ends at its first NUL
    size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 >= size) return false;
        out[o++] = c;
        return true;
    };
    int i = 0;
    if (n >= 2 && s[1] == ':' && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z')) {
        char var[] = "APPLY_DRIVE_X";
        var[sizeof var - 2] = static_cast<char>(s[0] & ~0x20);
        const char* root = getenv(var);
        if (root == nullptr || *root == '\0') root = "/";
        for (const char* r = root; *r; ++r)
            if (!put(*r)) return false;
        if (out[o - 1] != '/' && !put('/')) return false;
        i = 2;
        while (i < n && (s[i] == '\\' || s[i] == '/')) ++i;
    }
    for (; i < n; ++i)
        if (!put(s[i] == '\\' ? '/' : static_cast<char>(s[i]))) return false;
    out[o] = '\0';
    if (o == 0) return true;
    ResolveCase(out);
    return true;
}

uint16_t DosGetAttributes(const PString& name, uint16_t& attributes) {
    char path[kPathMax];
    if (!HostPath(name, path)) return kDosPathNotFound;
    struct stat st;
    if (stat(path, &st) != 0) return NameError(errno, path);
    attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
    if (ReadOnlyMode(st.st_mode)) attributes |= kAttrReadOnly;
    return kDosOk;
}

uint16_t DosCreate(const PString& name, uint16_t attributes, DosHandle& handle, DosLinks links) {
    char path[kPathMax];
    if (!HostPath(name, path)) return kDosPathNotFound;
    struct stat st;
    // DOS refuses to recreate a read-only file; the host would let root.
    // What is no file is not opened at all (a pipe would lose what is written).
    if (stat(path, &st) == 0 && (!UsableAsFile(st.st_mode) || (S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode))))
        return kDosAccessDenied;
    if (Injected(DosOp::Create)) return CreateError(errno, path);
    const mode_t perms = (attributes & kAttrReadOnly) ? kNewReadOnlyFileMode : kNewFileMode;
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | kOpenAlways | LinkFlags(links), perms);
    if (fd < 0) {
        const int e = errno;
        if (const uint16_t err = LinkError(e, path, links); err != kDosOk) return err;
        return CreateError(e, path);
    }
    return FinishOpen(fd, false, handle);
}

namespace {

// Opens an existing file, or with O_CREAT one that may not exist yet (never
// truncating it).
uint16_t OpenHost(const PString& name, uint8_t mode, int extraFlags, DosLinks links, DosHandle& handle) {
    char path[kPathMax];
    if (!HostPath(name, path)) return kDosPathNotFound;
    bool writing = false, valid = false;
    const int flags = OpenFlags(mode, writing, valid);
    if (!valid) return kDosInvalidAccess;
    // With O_CREAT a missing file is created: its faults and errors are
    // those of a creation.
    const bool creating = (extraFlags & O_CREAT) != 0 && !Exists(path);
    if (Injected(creating ? DosOp::Create : DosOp::Open))
        return creating ? CreateError(errno, path) : NameError(errno, path);
    const int fd = open(path, flags | extraFlags | kOpenAlways | LinkFlags(links), kNewFileMode);
    if (fd < 0) {
        const int e = errno;
        if (const uint16_t err = LinkError(e, path, links); err != kDosOk) return err;
        return creating ? CreateError(e, path) : NameError(e, path);
    }
    return FinishOpen(fd, writing, handle);
}

}  // namespace

uint16_t DosOpen(const PString& name, uint8_t mode, DosHandle& handle, DosLinks links) {
    return OpenHost(name, mode, 0, links, handle);
}

uint16_t DosOpenForAppend(const PString& name, uint8_t mode, DosHandle& handle, DosLinks links) {
    return OpenHost(name, mode, O_CREAT | O_APPEND, links, handle);
}

namespace {

// A read or write that a signal interrupted (or cut short) is made again,
// unless the signal was a hang-up or a termination: then the run ends (a
// device can keep a read or write waiting for ever).
void Interrupted() {
    if (CallerGone()) EndForGoneCaller();
}

}  // namespace

uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    if (Injected(DosOp::Read)) return DosErrorFromHost(errno);
    ssize_t n;
    for (;;) {
        n = read(handle, buffer, count);
        if (n >= 0 || errno != EINTR) break;
        Interrupted();
    }
    if (n < 0) return DosErrorFromHost(errno);
    done = static_cast<uint16_t>(n);
    return kDosOk;
}

uint16_t DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    if (count == 0) {
        if (Injected(DosOp::Write)) return DosErrorFromHost(errno);
        const off_t at = lseek(handle, 0, SEEK_CUR);
        // Devices have no length to cut.
        if (at < 0) return errno == ESPIPE ? uint16_t{kDosOk} : DosErrorFromHost(errno);
        if (ftruncate(handle, at) != 0) return errno == EINVAL ? uint16_t{kDosOk} : DosErrorFromHost(errno);
        return kDosOk;
    }
    uint16_t allowed = count;
    int faultError = 0;
    const DosWriteFault fault = DosFaultWrite(count, allowed, faultError);
    if (fault == DosWriteFault::Fails) return DosErrorFromHost(faultError);
    const bool failAfter = fault == DosWriteFault::Cut;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // In append mode each write lands at the end as it is then: after a
    // short one the rest would go after whatever another process appended
    // meanwhile, so a short write stays short (it means no room anyway).
    const int fileFlags = fcntl(handle, F_GETFL);
    const bool appending = fileFlags >= 0 && (fileFlags & O_APPEND) != 0;
    int hostError = 0;
    while (done < allowed) {
        const ssize_t n = write(handle, p + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) {
                Interrupted();
                continue;
            }
            hostError = errno;
            break;
        }
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
        if (appending) break;
        // A device that took part of it may have been cut short by a signal.
        if (done < allowed) Interrupted();
    }
    if (failAfter && hostError == 0) hostError = faultError;
    if (hostError == 0) return kDosOk;
    const uint16_t err = DosErrorFromHost(hostError);
    // A full disk is not an error of the call: DOS reports it as fewer bytes
    // written, and the caller decides (101).
    return err == kDosDiskWriteError ? uint16_t{kDosOk} : err;
}

uint16_t DosSeek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) {
    int whence;
    switch (origin) {
    case kSeekStart: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: return 1;  // invalid function
    }
    if (Injected(DosOp::Seek)) return DosErrorFromHost(errno);
    off_t at = lseek(handle, offset, whence);
    if (at < 0 && errno == ESPIPE) at = 0;  // a device has no position
    else if (at < 0) return DosErrorFromHost(errno);
    position = static_cast<uint32_t>(at);
    return kDosOk;
}

uint16_t DosClose(DosHandle handle) {
    if (Injected(DosOp::Close)) {
        const int e = errno;
        close(handle);
        return DosErrorFromHost(e);
    }
    if (close(handle) != 0 && errno != EINTR) return DosErrorFromHost(errno);
    return kDosOk;
}

uint16_t DosCommit(DosHandle handle) {
    if (Injected(DosOp::Commit)) return DosErrorFromHost(errno);
    int r;
    do r = fdatasync(handle);
    while (r != 0 && errno == EINTR);
    // EINVAL, EROFS: a device or file system with nothing to sync.
    if (r == 0 || errno == EINVAL || errno == EROFS) return kDosOk;
    return DosErrorFromHost(errno);
}

uint16_t DosRoomToAppend(DosHandle handle, uint32_t count, bool& fits) {
    fits = true;
    struct stat st;
    if (fstat(handle, &st) != 0) return DosErrorFromHost(errno);
    struct rlimit limit;
    if (S_ISREG(st.st_mode) && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        fits = static_cast<uint64_t>(st.st_size) + count <= static_cast<uint64_t>(limit.rlim_cur);
    return kDosOk;
}

uint16_t DosDeviceInfo(DosHandle handle, uint16_t& info) {
    struct stat st;
    if (fstat(handle, &st) != 0) return DosErrorFromHost(errno);
    info = S_ISCHR(st.st_mode) ? kDevCharacter : 0;
    return kDosOk;
}

uint16_t DosLockFile(DosHandle handle, bool& locked) {
    locked = false;
    if (Injected(DosOp::Lock)) return DosErrorFromHost(errno);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    // Asked again at short intervals rather than waited for in the kernel,
    // so that the wait has an end: the holder may be an editor, a backup
    // tool or a stopped process. A caller who hangs up meanwhile ends the
    // wait at once; Ctrl-Break does not (it is noticed after the block).
    const uint64_t start = NowMs();
    for (;;) {
        if (fcntl(handle, F_SETLK, &lock) == 0) {
            locked = true;
            return kDosOk;
        }
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return DosErrorFromHost(errno);
        if (CallerGone() || NowMs() - start >= dosLockWait.boundMs) return kDosOk;
        struct timespec pause = {0, static_cast<long>(dosLockWait.retryMs) * 1000000L};
        nanosleep(&pause, nullptr);  // a signal ends it early
    }
}
