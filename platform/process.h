// Ending the process. Every way out goes through Halt: the console's pending
// output is shown, the terminal's modes are restored, the screen is left as
// drawn and the process exits with the code.
#pragma once

#include <stdint.h>

[[noreturn]] void Halt(uint8_t exitCode);
