// The asynchronous events the runtime acts on: Ctrl-Break, the caller gone
// (hang-up or termination asked for), and a resume after the process was
// stopped. A backend only signals them (from a signal handler too: each
// Signal* call only sets its flag); the console acts on them at its next key
// read or write.
#pragma once

#include <stdint.h>

struct RuntimeEvents {
    volatile bool breakPending = false;  // Ctrl-Break seen, not yet acted on
    volatile bool callerGone = false;    // hang-up or termination asked for
    volatile bool resumed = false;       // continued after a stop: modes and screen to restore
};

extern RuntimeEvents runtimeEvents;

void SignalBreak();
void SignalCallerGone();
void SignalResumed();

inline bool BreakPending() { return runtimeEvents.breakPending; }
inline bool CallerGone() { return runtimeEvents.callerGone; }
// True once for each resume signalled.
bool TakeResumed();

// How long the caller's terminal may take none of the output before the
// caller counts as gone, as at a hang-up: a caller who reads nothing holds
// no write, and so no node, for longer. The door kit makes it its idle
// limit; without one it is kDefaultOutputStallSeconds.
constexpr uint32_t kDefaultOutputStallSeconds = 600;
void SetOutputStallSeconds(uint32_t seconds);  // 0: the default again
uint32_t OutputStallSeconds();

// A service that finds the caller gone while it waits (a file lock, the
// carrier watchdog) hands the end to the runtime: exit code 255, no
// run-time error line, the console's output shown.
[[noreturn]] void EndForGoneCaller();
