// Halt: the one way out of the process.
#include "platform/runtime/process.h"

ProcessState process;

void AddExitHook(ExitHook hook) {
    for (int i = 0; i < process.exitHookCount; ++i)
        if (process.exitHooks[i] == hook) return;
    if (process.exitHookCount < kMaxExitHooks) process.exitHooks[process.exitHookCount++] = hook;
}

void Halt(uint8_t exitCode) {
    // A second Halt (a break noticed while the first one shows its output)
    // goes straight out.
    if (!process.halting) {
        process.halting = true;
        for (int i = 0; i < process.exitHookCount; ++i) process.exitHooks[i]();
    }
    PlatformExit(exitCode);
}
