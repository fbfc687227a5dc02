// Halt: the one way out of the process.
#include "platform/process.h"

#include "platform/console.h"
#include "platform/console_backend.h"

ProcessState process;

void Halt(uint8_t exitCode) {
    // A second Halt (a break noticed while the first one shows its output)
    // goes straight out.
    if (!process.halting) {
        process.halting = true;
        ConsoleFlush();
        if (ConsoleBackend* b = CurrentConsoleBackend()) b->Stop();
    }
    PlatformExit(exitCode);
}
