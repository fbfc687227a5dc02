// Ending the process. Every way out goes through Halt: the console's pending
// output is shown, the terminal's modes are restored, the screen is left as
// drawn and the process exits with the code.
#pragma once

#include <stdint.h>

[[noreturn]] void Halt(uint8_t exitCode);

// Process-wide events recorded by signal handlers and acted on by the
// console at its next key read or write.
struct ProcessState {
    volatile bool callerGone = false;  // hang-up or termination asked for
    volatile bool halting = false;     // Halt has begun
    volatile bool resumed = false;     // continued after a stop: modes and screen to restore
};

extern ProcessState process;

// Exit code when the caller is gone or Ctrl-Break ends the program.
constexpr uint8_t kBreakExitCode = 255;

// The platform's last step of Halt: restores what start-up changed and ends
// the process with the code.
[[noreturn]] void PlatformExit(uint8_t exitCode);
