// The session clock: seconds since the door kit started, from the BIOS tick
// count, and the seconds the caller has left.
#pragma once

#include <stdint.h>

// Whole seconds measured by the last UpdateElapsed.
extern int32_t elapsedSeconds;

// The tick rate, the 80-bit extended value nearest to 18.2.
constexpr long double kTicksPerSecond = 0x919999999999999Ap-59L;

// Sets elapsedSeconds to the whole seconds from startTicks to now.
void UpdateElapsed(uint32_t startTicks);
// timeAllowed minus the seconds elapsed since unitStartTicks.
int32_t SecondsLeft();
