// The door kit's start-up: turns the process into a door session.
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

// Records unitStartTicks and runs DoorStartup; returns only when the session
// is ready.
void DoorKitInit();

// Node number, "SYSTEM", both drop files, the capture file, the FOSSIL
// check, the window and the status bar. Ends the process on any failure.
void DoorStartup();

// The kit banner, a rule and the message on a cleared window; exit code 0.
[[noreturn]] void FatalDoorError(const PString& message);

// True when the name is a file (hidden, system and read-only ones included),
// not a directory or volume label. A name longer than the 79 characters the
// file system takes is not looked up: its cut form could name another file.
bool FileExists(const PString& name);

// The start-up's record names for a node: CONFIG.<node> in the BBS
// directory (with its own trailing backslash, as SYSTEM gives it), and
// HVDOOR.<node> in the directory the configuration record names.
PString ConfigRecordName(const PString& bbsPath, const PString& node);
PString CallerRecordName(const PString& dropFileDir, const PString& node);

// Reads up to `size` bytes of the file `name` as the door opens its records
// (a DOS name), read only; `got` says how many it had. 0, or the DOS error.
uint16_t ReadRecordFile(const PString& name, uint8_t* bytes, uint16_t size, uint16_t& got);
