// The language run-time's file I/O over the DOS services: text files through
// a 128-byte buffer, record files, and the pending-error discipline. Every
// operation does nothing while an error is pending, so a sequence of writes
// after a failure ends at the caller's next CheckIo.
#include "platform/runtime/runtime.h"

RuntimeFiles runtimeFiles;

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint16_t kTextBuffer = sizeof(TextFile{}.buffer);

void Fail(uint16_t error) {
    if (runtimeFiles.pendingIoError == 0) runtimeFiles.pendingIoError = error;
}

// Hands the buffered bytes to the file; a short write is error 101.
void FlushBuffer(TextFile& f) {
    if (f.bufPos == 0) return;
    uint16_t done = 0;
    const uint16_t err = DosWrite(f.handle, f.buffer, f.bufPos, done);
    const uint16_t count = f.bufPos;
    f.bufPos = 0;
    if (err != kDosOk) Fail(err);
    else if (done < count) Fail(kDosDiskWriteError);
}

// An output file accepts text; anything else sets the matching error.
bool ReadyForOutput(const TextFile& f) {
    if (runtimeFiles.pendingIoError != 0) return false;
    if (f.state == FileState::Output) return true;
    Fail(f.state == FileState::Closed ? kDosFileNotOpen : kDosNotOpenForOutput);
    return false;
}

void Put(TextFile& f, const uint8_t* p, int n) {
    if (f.block != nullptr) {
        // Nothing of a block may reach the file unless all of it does.
        if (n > f.blockCapacity - f.blockLength) f.blockOverflow = true;
        if (f.blockOverflow) return Fail(kDosDiskWriteError);
        for (int i = 0; i < n; ++i) f.block[f.blockLength++] = p[i];
        return;
    }
    for (int i = 0; i < n && runtimeFiles.pendingIoError == 0; ++i) {
        f.buffer[f.bufPos++] = p[i];
        if (f.bufPos == kTextBuffer) FlushBuffer(f);
    }
}

void EndWrite(TextFile& f) {
    if (f.device && f.block == nullptr) FlushBuffer(f);
}

// Takes back what a failed block write left at the file's end: the bytes
// from where the block began. Only while the lock is held, when nothing but
// this block can be there; the difference of the low 32 bits of two
// positions is exact for a block however long the file.
void TakeBackBlock(TextFile& f) {
    uint32_t end = 0;
    if (DosSeek(f.handle, kSeekEnd, 0, end) != kDosOk) return;
    const uint32_t extra = end - f.blockStart;
    if (extra == 0 || extra > f.blockLength) return;
    uint32_t at = 0;
    uint16_t none = 0;
    if (DosSeek(f.handle, kSeekEnd, -static_cast<int32_t>(extra), at) == kDosOk) DosWrite(f.handle, f.block, 0, none);
}

// The block in one write at the file's end, then committed: whole or not at
// all (see AppendBlock).
void WriteBlock(TextFile& f) {
    if (f.blockOverflow) return Fail(kDosDiskWriteError);
    const uint16_t count = f.blockLength;
    if (count == 0) return;
    if (!f.device) {
        bool fits = true;
        if (uint16_t err = DosRoomToAppend(f.handle, count, fits); err != kDosOk) return Fail(err);
        if (!fits) return Fail(kDosDiskWriteError);
        // At the end as it is now (on DOS, which has no append mode, this
        // is where the write goes).
        if (uint16_t err = DosSeek(f.handle, kSeekEnd, 0, f.blockStart); err != kDosOk) return Fail(err);
    }
    uint16_t done = 0;
    uint16_t err = DosWrite(f.handle, f.block, count, done);
    if (err == kDosOk && done < count) err = kDosDiskWriteError;
    if (err == kDosOk && !f.device) err = DosCommit(f.handle);
    if (err == kDosOk) {
        // Where the block landed: the position just after the write, less
        // its length. Exact without the lock too, as an appending write is
        // placed whole at the end of the moment. A failing look only leaves
        // the place unknown.
        uint32_t end = 0;
        if (!f.device && DosSeek(f.handle, kSeekCurrent, 0, end) == kDosOk && end >= count) {
            f.blockStart = end - count;
            f.blockPlaced = true;
        }
        return;
    }
    if (f.locked && !f.device) TakeBackBlock(f);
    Fail(err);
}

// Whether the open file is a character device.
bool NoteDevice(TextFile& f) {
    uint16_t info = 0;
    if (uint16_t err = DosDeviceInfo(f.handle, info); err != kDosOk) {
        Fail(err);
        return false;
    }
    f.device = (info & kDevCharacter) != 0;
    return true;
}

// DOS text files may end with a Ctrl-Z. The last 128 bytes are searched
// and the file is cut at the first one found, so appended text follows the
// real end. Character devices have no end to look for.
void SeekTextEnd(TextFile& f) {
    if (!NoteDevice(f) || f.device) return;
    uint32_t size = 0;
    if (uint16_t err = DosSeek(f.handle, kSeekEnd, 0, size); err != kDosOk) return Fail(err);
    // Relative moves only, so a log past 2 GB is handled like any other.
    const uint32_t tail = size < kTextBuffer ? size : kTextBuffer;
    uint32_t at = 0;
    if (uint16_t err = DosSeek(f.handle, kSeekEnd, -static_cast<int32_t>(tail), at); err != kDosOk) return Fail(err);
    uint16_t got = 0;
    if (uint16_t err = DosRead(f.handle, f.buffer, static_cast<uint16_t>(tail), got); err != kDosOk) return Fail(err);
    for (uint16_t i = 0; i < got; ++i) {
        if (f.buffer[i] != kCtrlZ) continue;
        uint32_t cut = 0;
        if (uint16_t err = DosSeek(f.handle, kSeekCurrent, -static_cast<int32_t>(got - i), cut); err != kDosOk)
            return Fail(err);
        uint16_t none = 0;
        if (uint16_t err = DosWrite(f.handle, f.buffer, 0, none); err != kDosOk) return Fail(err);
        return;
    }
    // No Ctrl-Z: the position is already at the end.
}

void OpenedForOutput(TextFile& f) {
    f.state = FileState::Output;
    f.bufPos = 0;
    f.bufEnd = 0;
    f.block = nullptr;
    f.blockLength = 0;
    f.blockOverflow = false;
    f.locked = false;
}

template <typename File>
PString Name(const File& f) {
    PString name;
    name.Set(f.name);
    return name;
}

template <typename File>
void AssignName(File& f, const PString& name) {
    f.name.Set(name);  // cut to the name's capacity, 79
    f.state = FileState::Closed;
}

}  // namespace

// --- text files ----------------------------------------------------------

void Assign(TextFile& f, const PString& name, DosLinks links) {
    AssignName(f, name);
    f.links = links;
}
void Assign(RecordFile& f, const PString& name) { AssignName(f, name); }

void Rewrite(TextFile& f) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state != FileState::Closed) Close(f);
    if (uint16_t err = DosCreate(Name(f), 0, f.handle, f.links); err != kDosOk) return Fail(err);
    uint16_t info = 0;
    f.device = DosDeviceInfo(f.handle, info) == kDosOk && (info & kDevCharacter) != 0;
    OpenedForOutput(f);
}

void Append(TextFile& f) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state != FileState::Closed) Close(f);
    if (uint16_t err = DosOpen(Name(f), runtimeFiles.fileMode, f.handle, f.links); err != kDosOk) return Fail(err);
    OpenedForOutput(f);
    SeekTextEnd(f);
}

void AppendBlock(TextFile& f, uint8_t* buffer, uint16_t capacity) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state != FileState::Closed) Close(f);
    if (uint16_t err = DosOpenForAppend(Name(f), kOpenReadWrite, f.handle, f.links); err != kDosOk) return Fail(err);
    OpenedForOutput(f);
    f.block = buffer;
    f.blockCapacity = capacity;
    f.blockPlaced = false;
    // Not getting the lock in time, or a file system that cannot lock at
    // all, still appends: the lock only orders the nodes, and the caller's
    // block is never lost for want of it. Without it the file's tail is
    // left alone: another node may be appending right then.
    (void)DosLockFile(f.handle, f.locked);
    if (f.locked) SeekTextEnd(f);
    else NoteDevice(f);
}

void Reset(TextFile& f) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state != FileState::Closed) Close(f);
    if (uint16_t err = DosOpen(Name(f), kOpenRead, f.handle); err != kDosOk) return Fail(err);
    f.state = FileState::Input;
    f.bufPos = 0;
    f.bufEnd = 0;
}

void Close(TextFile& f) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state == FileState::Closed) return Fail(kDosFileNotOpen);
    if (f.state == FileState::Output && f.block != nullptr) WriteBlock(f);
    else if (f.state == FileState::Output) FlushBuffer(f);
    // The handle is given back even when the last bytes could not be
    // written (and the lock with it); the error stays pending for the
    // caller's CheckIo.
    const uint16_t err = DosClose(f.handle);
    f.state = FileState::Closed;
    if (err != kDosOk) Fail(err);
}

void Write(TextFile& f, const PString& text) {
    if (!ReadyForOutput(f)) return;
    Put(f, text.Data(), text.Length());
    EndWrite(f);
}

void Write(TextFile& f, const char* text) {
    if (!ReadyForOutput(f)) return;
    int n = 0;
    while (text[n] != '\0') ++n;
    Put(f, reinterpret_cast<const uint8_t*>(text), n);
    EndWrite(f);
}

void WriteLn(TextFile& f) {
    if (!ReadyForOutput(f)) return;
    static constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};
    Put(f, kLineEnd, 2);
    EndWrite(f);
}

void WriteLn(TextFile& f, const PString& text) {
    Write(f, text);
    WriteLn(f);
}

void WriteLn(TextFile& f, const char* text) {
    Write(f, text);
    WriteLn(f);
}

// --- record files --------------------------------------------------------

void Reset(RecordFile& f, uint16_t recordSize) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state != FileState::Closed) Close(f);
    if (uint16_t err = DosOpen(Name(f), runtimeFiles.fileMode, f.handle); err != kDosOk) return Fail(err);
    f.state = FileState::InOut;
    f.recordSize = recordSize;
}

void Read(RecordFile& f, void* record) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state == FileState::Closed) return Fail(kDosFileNotOpen);
    uint16_t got = 0;
    if (uint16_t err = DosRead(f.handle, record, f.recordSize, got); err != kDosOk) return Fail(err);
    if (got < f.recordSize) Fail(kDosReadPastEnd);
}

void Close(RecordFile& f) {
    if (runtimeFiles.pendingIoError != 0) return;
    if (f.state == FileState::Closed) return Fail(kDosFileNotOpen);
    const uint16_t err = DosClose(f.handle);
    f.state = FileState::Closed;
    if (err != kDosOk) Fail(err);
}
