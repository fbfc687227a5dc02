// The POSIX side of the DOS file services: how host errors become DOS error
// numbers, how DOS names become host paths, and the seam through which tests
// make the host fail in ways that cannot be arranged for real.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/runtime/pstring.h"

// The DOS error number that a host errno value stands for (see the table in
// dos_files.cpp). ENOENT gives 2; the name-taking services turn it into 3
// when a directory on the way is missing.
uint16_t DosErrorFromHost(int hostError);

// Host path for a DOS name: at most 79 characters of it are used, `\` is
// `/`, "X:" is the directory in $APPLY_DRIVE_X (else `/`), and each
// component that does not exist as written is looked up without regard to
// case. Returns false when the path does not fit in `size` bytes.
bool DosHostPath(const PString& name, char* out, size_t size);

// File operations a fault can be injected into.
enum class DosOp : uint8_t { None, Open, Create, Read, Write, Seek, Close, Lock, Commit };

// Test seam: the next matching operation fails as though the host had
// reported `hostError`. `passes` matching calls succeed first. For writes,
// `roomBytes` >= 0 lets that many more bytes reach the file for real after
// the passes and before the failure (a disk with that much room left), and
// every write after it fails too. The program reads the same fault from
// $APPLY_TEST_DOS_FAULT = "op:ERRNO[:passes[:room]]" (op = open, create,
// read, write, seek, close, lock, commit; ERRNO = any of the host's errno
// names or a number) at start-up; creating a missing file through
// DosOpenForAppend is a create.
struct DosFaults {
    DosOp op = DosOp::None;
    int hostError = 0;
    uint32_t passes = 0;
    int64_t roomBytes = -1;
};
extern DosFaults dosFaults;

// How long DosLockFile waits for a lock another process holds, and how
// often it asks again meanwhile.
struct DosLockWait {
    uint32_t boundMs = 10000;
    uint32_t retryMs = 10;
};
extern DosLockWait dosLockWait;

// Parses a fault description as in $APPLY_TEST_DOS_FAULT; false when it is
// not one (`fault` is then left unchanged and `why`, when given, says what
// is wrong).
bool DosParseFault(const char* text, DosFaults& fault, const char** why = nullptr);

// Reads $APPLY_TEST_DOS_FAULT into dosFaults (part of the settings check at
// start-up). A value it does not understand is refused like any bad setting.
void DosLoadFaultSetting();
