// How a run ended, as the program notes it before it stops. The platform
// hands it, with the exit code, to whoever started the program and asked
// (see the report channel of the POSIX build).
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

enum class SessionEnd : uint8_t {
    Unnoted,    // told by the exit code: 255 the caller gone, others a run-time error
    Saved,      // the application was appended
    Idle,       // no key for the idle limit
    OutOfTime,  // the caller's time ran out
    Refused,    // start-up refused the run (a setting, the node, the records)
    Break,      // Ctrl-Break at the console
};

// The latest note wins; a Saved note is also kept apart (SessionSaved), as
// the run can end otherwise after the block is written.
void NoteSessionEnd(SessionEnd how);
SessionEnd NotedSessionEnd();
bool SessionSaved();  // Saved was noted
// Where the saved block begins in its file (low 32 bits of the byte
// offset), when the file has places (not a device).
void NoteSavedAt(uint32_t offset);
bool SavedAt(uint32_t& offset);

// The ending in words: "saved", "idle", "out of time", "refused at start-up",
// "break", "hung up" or "run-time error N". After a saved block a run that
// then ended otherwise is "saved, then " and that ending: "saved, then hung
// up", "saved, then break".
PString SessionEndText(SessionEnd how, uint8_t exitCode, bool saved);
