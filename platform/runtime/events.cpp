#include "platform/runtime/events.h"

#include "platform/runtime/process.h"

RuntimeEvents runtimeEvents;

namespace {

struct OutputStall {
    uint32_t seconds = kDefaultOutputStallSeconds;
};
OutputStall outputStall;

}  // namespace

void SetOutputStallSeconds(uint32_t seconds) {
    outputStall.seconds = seconds == 0 ? kDefaultOutputStallSeconds : seconds;
}
uint32_t OutputStallSeconds() { return outputStall.seconds; }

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
