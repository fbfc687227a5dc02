// A pause of the program, as a timed BIOS wait would make it.
#pragma once

#include <stdint.h>

void BiosDelay(uint16_t milliseconds);
