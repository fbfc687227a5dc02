// DOS file services through int 21h, with DOS's own error numbers. A call
// failed by the critical-error handler (error 83) reports 150 + the device
// error code the handler recorded (152: drive not ready).
#include "platform/dos/machine.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/events.h"

namespace {

constexpr uint16_t kFailOnCriticalError = 83;
constexpr uint16_t kInvalidFunction = 1;  // no SHARE: locking not there
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kFileExists = 80;

// The append lock is one byte far past any real end of the file, used as a
// mutex between nodes: the data itself is never locked, so a data write
// cannot meet a lock violation.
constexpr uint32_t kLockOffset = 0x7FFFFFFF;

struct DosFiles {
    char name[80] = {};               // the ASCIIZ name of the call in hand
    DosHandle lockedHandle = 0xFFFF;  // the handle holding the append lock
};
DosFiles files;

uint16_t Call(Registers& r) {
    dosMachine.criticalSeen = 0;
    DosCall(0x21, r);
    if ((r.flags & kCarryFlag) == 0) return kDosOk;
    if (r.ax == kFailOnCriticalError && dosMachine.criticalSeen)
        return static_cast<uint16_t>(kDosCriticalBase + dosMachine.criticalCode);
    return r.ax;
}

// The name cut to 79 characters, NUL-ended, in DS:DX.
void SetName(Registers& r, const PString& name) {
    const int n = name.Length() < 79 ? name.Length() : 79;
    for (int i = 0; i < n; ++i) files.name[i] = static_cast<char>(name.At(i + 1));
    files.name[n] = '\0';
    r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(files.name));
}

// A call on the name in DS:DX that answers with a handle in AX.
uint16_t HandleCall(uint16_t ax, uint16_t cx, const PString& name, DosHandle& handle) {
    Registers r;
    r.ax = ax;
    r.cx = cx;
    SetName(r, name);
    const uint16_t err = Call(r);
    if (err == kDosOk) handle = r.ax;
    return err;
}

// Reads (3Fh) or writes (40h) count bytes at buffer; done is the count
// moved, 0 on an error.
uint16_t Transfer(uint16_t ax, DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) {
    Registers r;
    r.ax = ax;
    r.bx = handle;
    r.cx = count;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(buffer));
    const uint16_t err = Call(r);
    done = err == kDosOk ? r.ax : 0;
    return err;
}

uint16_t CloseHandle(DosHandle handle) {
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    return Call(r);
}

uint16_t Lock(DosHandle handle, uint8_t function) {
    Registers r;
    r.ax = Word(0x5C, function);
    r.bx = handle;
    r.cx = static_cast<uint16_t>(kLockOffset >> 16);
    r.dx = static_cast<uint16_t>(kLockOffset & 0xFFFF);
    r.si = 0;
    r.di = 1;
    return Call(r);
}

// Waits about a tick, giving the time slice away meanwhile.
void Pause() {
    Registers r;
    r.ax = 0x1680;
    DosCall(0x2F, r);
    Registers idle;
    DosCall(0x28, idle);
}

}  // namespace

uint16_t DosGetAttributes(const PString& name, uint16_t& attributes) {
    Registers r;
    r.ax = 0x4300;
    SetName(r, name);
    const uint16_t err = Call(r);
    if (err == kDosOk) attributes = r.cx;
    return err;
}

// DOS has no links: `links` has nothing to refuse.
uint16_t DosCreate(const PString& name, uint16_t attributes, DosHandle& handle, DosLinks) {
    return HandleCall(0x3C00, attributes, name, handle);
}

uint16_t DosOpen(const PString& name, uint8_t mode, DosHandle& handle, DosLinks) {
    return HandleCall(Word(0x3D, mode), 0, name, handle);
}

uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
    return Transfer(0x3F00, handle, buffer, count, done);
}

uint16_t DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) {
    return Transfer(0x4000, handle, buffer, count, done);
}

uint16_t DosSeek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) {
    Registers r;
    r.ax = Word(0x42, origin);
    r.bx = handle;
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.dx = static_cast<uint16_t>(static_cast<uint32_t>(offset) & 0xFFFF);
    const uint16_t err = Call(r);
    if (err == kDosOk) position = (uint32_t{r.dx} << 16) | r.ax;
    return err;
}

uint16_t DosClose(DosHandle handle) {
    if (handle == files.lockedHandle) {
        Lock(handle, 0x01);  // a lock is taken off before its handle closes
        files.lockedHandle = 0xFFFF;
    }
    return CloseHandle(handle);
}

uint16_t DosDeviceInfo(DosHandle handle, uint16_t& info) {
    Registers r;
    r.ax = 0x4400;
    r.bx = handle;
    const uint16_t err = Call(r);
    if (err == kDosOk) info = r.dx;
    return err;
}

// Open; when the file is missing, create it with "create new" (which never
// truncates: a racing node that created it first makes this one fail with
// "file exists", which is as good) and open again.
uint16_t DosOpenForAppend(const PString& name, uint8_t mode, DosHandle& handle, DosLinks) {
    uint16_t err = DosOpen(name, mode, handle);
    if (err != kDosFileNotFound) return err;
    DosHandle created = 0;
    err = HandleCall(0x5B00, 0, name, created);
    if (err == kDosOk) CloseHandle(created);
    else if (err != kFileExists) return err;
    return DosOpen(name, mode, handle);
}

// DOS 3.30 brought "commit file" (68h). Before it, and where 68h is not
// answered, closing a duplicate of the handle (45h, 3Eh) writes the file's
// buffers and its directory entry out the same way, while the handle itself
// (and the lock on the file) stays.
uint16_t DosCommit(DosHandle handle) {
    Registers version;
    version.ax = 0x3000;
    DosCall(0x21, version);  // AL the major version, AH the minor one
    const uint8_t major = Lo(version.ax), minor = Hi(version.ax);
    if (major > 3 || (major == 3 && minor >= 30)) {
        Registers r;
        r.ax = 0x6800;
        r.bx = handle;
        const uint16_t err = Call(r);
        if (err != kInvalidFunction) return err;
    }
    Registers dup;
    dup.ax = 0x4500;
    dup.bx = handle;
    if (uint16_t err = Call(dup); err != kDosOk) return err;
    return CloseHandle(dup.ax);
}

// The drive's free clusters (36h) and the unused rest of the file's last
// cluster against the count. Without SHARE there is no lock, and a block
// that a full disk cuts short could not be taken back safely: looking first
// keeps the block from being written in part. A file on a network drive
// (bit 15 of its information word) is left to the server, whose free space
// a redirector may not report as it is; there the lock is what takes a
// short block back.
uint16_t DosRoomToAppend(DosHandle handle, uint32_t count, bool& fits) {
    constexpr uint16_t kRemoteFile = 0x8000;
    fits = true;
    uint16_t info = 0;
    if (uint16_t err = DosDeviceInfo(handle, info); err != kDosOk) return err;
    if (info & (kDevCharacter | kRemoteFile)) return kDosOk;
    uint32_t at = 0, size = 0, back = 0;
    if (uint16_t err = DosSeek(handle, kSeekCurrent, 0, at); err != kDosOk) return err;
    if (uint16_t err = DosSeek(handle, kSeekEnd, 0, size); err != kDosOk) return err;
    if (uint16_t err = DosSeek(handle, kSeekStart, static_cast<int32_t>(at), back); err != kDosOk) return err;
    Registers r;
    r.ax = 0x3600;
    r.dx = static_cast<uint16_t>((info & 0x3F) + 1);  // the file's drive: 1 = A:
    DosCall(0x21, r);
    // AX: sectors per cluster (FFFFh: no such drive), BX: free clusters,
    // CX: bytes per sector.
    const uint32_t cluster = uint32_t{r.ax} * r.cx;
    if (r.ax == 0xFFFF || cluster == 0) return kDosOk;
    const uint32_t unused = (cluster - size % cluster) % cluster;
    if (count <= unused) return kDosOk;
    fits = (count - unused + cluster - 1) / cluster <= r.bx;
    return kDosOk;
}

// Error 1 (SHARE not loaded; DOSBox answers every lock call so) means
// there is no locking: the append goes on unlocked. Another holder is
// waited for about ten seconds at most (midnight's reset ends the wait
// early), and not at all once the caller is gone.
uint16_t DosLockFile(DosHandle handle, bool& locked) {
    constexpr uint32_t kBoundTicks = 182;
    locked = false;
    const uint32_t start = BiosTickCount();
    for (;;) {
        const uint16_t err = Lock(handle, 0x00);
        if (err == kDosOk) {
            files.lockedHandle = handle;
            locked = true;
            return kDosOk;
        }
        if (err == kInvalidFunction) return kDosOk;
        if (err != kLockViolation) return err;
        const uint32_t now = BiosTickCount();
        if (CallerGone() || now < start || now - start >= kBoundTicks) return kDosOk;
        Pause();  // another node holds it: wait for its close
    }
}
