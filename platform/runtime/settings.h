// The one rule for the APPLY_* settings: unset or empty means the default;
// a value that is set but cannot be used stops the program at start-up,
// before anything is shown, with one line on standard error naming the
// setting, its value and what it takes, and exit code 1.
#pragma once

#include "platform/runtime/pstring.h"

constexpr uint8_t kSettingsExitCode = 1;

// The program's name, which a refusal starts with, as every refusal of the
// system's programs does ("program: what: why"); each program's main names
// itself before its start-up.
void SetProgramName(const char* name);
const char* ProgramName();

// Writes "program: NAME=value: expected" (control characters in the value
// as \xNN) and a line end to standard error, notes the run as refused and
// ends it with exit code 1. Each platform defines it.
[[noreturn]] void RefuseSetting(const char* name, const PString& value, const char* expected);
