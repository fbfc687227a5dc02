// The session clock: seconds since the door kit started, from the BIOS tick
// count, and the seconds the caller has left.
#pragma once

#include <stdint.h>

struct SessionClock {
    int32_t elapsedSeconds = 0;  // whole seconds measured by the last UpdateElapsed
};
extern SessionClock sessionClock;

// Ticks to whole seconds at 18.2 ticks a second, as the 80-bit extended
// division by the extended value nearest 18.2 (919999999999999Ah x 2^-59)
// gives them after truncation toward zero: 5 x ticks / 91, except that at a
// non-zero multiple of 91 ticks, with q = 5 x ticks / 91 and P the largest
// power of two not above |q|, the result is one nearer zero whenever
// 64 x |q| > 91 x P. Integer arithmetic only, any 32-bit difference.
int32_t TicksToSeconds(int32_t ticks);

// Sets sessionClock.elapsedSeconds to the whole seconds from startTicks to now.
void UpdateElapsed(uint32_t startTicks);
// timeAllowed minus the seconds elapsed since unitStartTicks.
int32_t SecondsLeft();
