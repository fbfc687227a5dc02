// Ending the process. Every way out goes through Halt: the exit hooks run
// (the console's registers its pending output and the terminal's restore),
// the screen is left as drawn and the process exits with the code.
#pragma once

#include <stdint.h>

[[noreturn]] void Halt(uint8_t exitCode);

// A step of Halt's, registered by a module at its start-up; hooks run in
// the order they were added, each once. Adding one twice keeps one.
using ExitHook = void (*)();
constexpr int kMaxExitHooks = 4;
void AddExitHook(ExitHook hook);

struct ProcessState {
    volatile bool halting = false;  // Halt has begun
    ExitHook exitHooks[kMaxExitHooks] = {};
    int exitHookCount = 0;
};

extern ProcessState process;

inline bool Halting() { return process.halting; }

// Exit code when the caller is gone or Ctrl-Break ends the program.
constexpr uint8_t kBreakExitCode = 255;

// The platform's last step of Halt: restores what start-up changed and ends
// the process with the code.
[[noreturn]] void PlatformExit(uint8_t exitCode);
