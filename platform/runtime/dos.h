// DOS services: the command tail, the environment block and the file
// services, with DOS names (backslashes, drive letters, any case) and DOS
// error numbers. Every call returns 0 on success or a DOS error number.
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

using DosHandle = uint16_t;

// DOS error numbers as the system reports them.
enum DosError : uint16_t {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosNoHandle = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosInvalidAccess = 12,
    kDosReadPastEnd = 100,     // a record read that delivered too few bytes
    kDosDiskWriteError = 101,  // a write that stored too few bytes
    kDosFileNotOpen = 103,
    kDosNotOpenForInput = 104,
    kDosNotOpenForOutput = 105,
    kDosCriticalBase = 150,  // + the device error code
    kDosWriteProtected = 150,
    kDosDriveNotReady = 152,
    kDosGeneralFailure = 162,
};

// File attribute bits.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrVolume = 0x08;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;

// Open mode byte: access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyNone = 0x40;

// Seek origins.
constexpr uint8_t kSeekStart = 0;
constexpr uint8_t kSeekCurrent = 1;
constexpr uint8_t kSeekEnd = 2;

// Device information word: bit 7 set for a character device.
constexpr uint16_t kDevCharacter = 0x0080;

// How the last part of a name is taken when it is a link to another file
// (a symbolic link of the host: DOS has none and ignores this). Refuse
// makes the open or creation fail with 5 instead of reaching the file the
// link names.
enum class DosLinks : uint8_t { Follow, Refuse };

uint16_t DosGetAttributes(const PString& name, uint16_t& attributes);
uint16_t DosCreate(const PString& name, uint16_t attributes, DosHandle& handle, DosLinks links = DosLinks::Follow);
uint16_t DosOpen(const PString& name, uint8_t mode, DosHandle& handle, DosLinks links = DosLinks::Follow);
uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t& done);
// A write of zero bytes cuts the file at the current position.
uint16_t DosWrite(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done);
uint16_t DosSeek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position);
uint16_t DosClose(DosHandle handle);
uint16_t DosDeviceInfo(DosHandle handle, uint16_t& info);

// Makes what was written to the file reach the disk before it returns (the
// host's data sync; DOS 3.30 and later: function 68h, earlier ones: a
// duplicate of the handle closed). A device, or a file system that keeps
// nothing back, answers 0.
uint16_t DosCommit(DosHandle handle);

// Opens the file for appending like DosOpen; when it does not exist,
// creates it empty with normal attributes first. An existing file is never
// truncated, so two processes racing to create it both end up with the same
// file. Where the host has an append mode (POSIX O_APPEND) every write lands
// at the file's end as it is at that moment, whatever the position; DOS has
// none, so the caller seeks to the end right before it writes.
uint16_t DosOpenForAppend(const PString& name, uint8_t mode, DosHandle& handle, DosLinks links = DosLinks::Follow);
// Whether `count` more bytes can be added at the file's end: the drive's
// free space and the unused rest of the file's last cluster on DOS, the
// file-size limit on POSIX. True when the system cannot tell. The file's
// position is left as it was.
uint16_t DosRoomToAppend(DosHandle handle, uint32_t count, bool& fits);
// Waits for, then holds, an exclusive lock on the whole file until the handle
// is closed. Other processes that lock the same file wait meanwhile. The wait
// is bounded: when another program keeps its lock too long, or the caller
// hangs up meanwhile, it ends with kDosOk and `locked` false, and the file is
// used without the lock.
uint16_t DosLockFile(DosHandle handle, bool& locked);

// The program's command tail as DOS holds it (at most 127 bytes).
void DosCommandTail(PString& tail);

// The environment block, entry by entry ("NAME=value"); false past the end.
bool DosEnvironmentEntry(int index, PString& entry);
