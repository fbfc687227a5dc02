// The two-row status bar at the top of the local screen.
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

// Paints the items of one mode: 1 all items, 2 name and detail, 3 time left
// (when there is a caller name) and free memory, 4 both rows blank in the bar
// colours, 5 the flags, 6 both rows black; any other mode paints nothing.
void DrawStatusBar(uint8_t mode);

// An upload or download amount as the bar shows it: rounded half away from
// zero, plain digits, '-' for any negative amount (so -0.3 gives "-0").
PString AmountText(double amount);
