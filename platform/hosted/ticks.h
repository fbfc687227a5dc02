// The tick clock's state: the local time of day it was based on and the
// steady clock's reading then, or a test's source of ticks.
#pragma once

#include <stdint.h>

#include "platform/runtime/bios.h"

struct TickClock {
    TickSource source = nullptr;  // test seam; nullptr = the clocks
    bool based = false;           // the local time has been read
    uint64_t baseMs = 0;          // milliseconds since local midnight then
    uint64_t baseSteadyMs = 0;    // the steady clock then
};
extern TickClock tickClock;
