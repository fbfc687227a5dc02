// The POSIX side of the DOS file services: how host errors become DOS error
// numbers and how DOS names become host paths. The faults tests inject into
// them are hosted/dos_fault.h's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/hosted/dos_fault.h"
#include "platform/hosted/lock_wait.h"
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
