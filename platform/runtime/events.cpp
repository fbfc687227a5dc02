#include "platform/runtime/events.h"

#include "platform/runtime/process.h"

RuntimeEvents runtimeEvents;

void SignalBreak() { runtimeEvents.breakPending = true; }
void SignalCallerGone() { runtimeEvents.callerGone = true; }
void SignalResumed() { runtimeEvents.resumed = true; }

// Cleared first: a stop that comes again meanwhile sets it anew.
bool TakeResumed() {
    if (!runtimeEvents.resumed) return false;
    runtimeEvents.resumed = false;
    return true;
}

void EndForGoneCaller() {
    runtimeEvents.callerGone = true;
    Halt(kBreakExitCode);
}
