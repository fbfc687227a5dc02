// The file tests' fault injection: a seam in the DOS file services through
// which a test makes the host fail in ways that cannot be arranged for
// real. The services ask it before each operation (DosFaultFails,
// DosFaultWrite); only the fault set here, or read from the environment at
// start-up, ever fails one.
#pragma once

#include <stdint.h>

// File operations a fault can be injected into.
enum class DosOp : uint8_t { None, Open, Create, Read, Write, Seek, Close, Lock, Commit };

// The next matching operation fails as though the host had reported
// `hostError`. `passes` matching calls succeed first. For writes,
// `roomBytes` >= 0 lets that many more bytes reach the file for real after
// the passes and before the failure (a disk with that much room left), and
// every write after it fails too. The program reads the same fault from
// $APPLY_TEST_DOS_FAULT = "op:ERRNO[:passes[:room]]" (op = open, create,
// read, write, seek, close, lock, commit; ERRNO = any of the errno names or
// a number of the host's own codes) at start-up; creating a missing file through
// DosOpenForAppend is a create.
struct DosFaults {
    DosOp op = DosOp::None;
    int hostError = 0;
    uint32_t passes = 0;
    int64_t roomBytes = -1;
};
extern DosFaults dosFaults;

// Parses a fault description as in $APPLY_TEST_DOS_FAULT; false when it is
// not one (`fault` is then left unchanged and `why`, when given, says what
// is wrong).
bool DosParseFault(const char* text, DosFaults& fault, const char** why = nullptr);

// The host's error code for the errno value of a name in the fault setting,
// defined by the backend beside its file services: the errno value itself
// on POSIX; on Windows the Win32 error its calls report for that condition
// (the one that gives the DOS number the POSIX build gives for the name),
// or 0 for a name with none there, which the setting then refuses. A number
// in the setting is the host's own code either way.
int DosHostErrorFromErrno(int errnoValue);

// Reads $APPLY_TEST_DOS_FAULT into dosFaults (part of the settings check at
// start-up). A value it does not understand is refused like any bad setting.
void DosLoadFaultSetting();

// True when this call of `op` is to fail (a write fault with room counts
// only through DosFaultWrite); `hostError` is then the host's error.
bool DosFaultFails(DosOp op, int& hostError);

// A write of `count` bytes, one or more: None, it goes on as asked; Fails,
// it fails at once with `hostError`; Cut, only `allowed` of its bytes reach
// the file and the rest fails with `hostError`.
enum class DosWriteFault : uint8_t { None, Fails, Cut };
DosWriteFault DosFaultWrite(uint16_t count, uint16_t& allowed, int& hostError);
