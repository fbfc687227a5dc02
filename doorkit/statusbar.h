// The two-row status bar at the top of the local screen.
#pragma once

#include <stdint.h>

#include "doorkit/records.h"
#include "platform/runtime/pstring.h"

// Paints the items of one mode: 1 all items, 2 name and detail, 3 time left
// (when there is a caller name) and free memory, 4 both rows blank in the bar
// colours, 5 the flags, 6 both rows black; any other mode paints nothing.
void DrawStatusBar(uint8_t mode);

// The minutes the bar's "Left:" item shows for a number of seconds left.
// The record's own time is cut toward zero; while the time limit is
// enforced they are rounded up instead, so that 0 shows only once the time
// is up and a fresh grant of N minutes reads N for its whole first minute.
int32_t BarMinutes(int32_t secondsLeft, bool timeLimit);

// An upload or download amount as the bar shows it, worked out exactly from
// the real's bits: rounded half away from zero, plain digits, '-' for any
// negative amount (so -0.3 gives "-0"; -0 itself gives "0"). From 10^18 the
// first 18 significant digits (rounded to nearest) then zeros; from 10^36
// "d.ddddddddddddddddd" + "E+" + the exponent. "NaN", "Inf", "-Inf" for
// the values that are not numbers.
PString AmountText(const Real8& amount);
