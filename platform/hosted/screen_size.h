// The screen's size, APPLY_SCREEN=COLSxROWS: the one reading of it, for
// the door's settings check, the emulated screen and the launcher's
// pseudo-terminal alike.
#pragma once

#include <stdint.h>

// "40xROWS" or "80xROWS" (x or X, ROWS a number from 1 on): 40 or 80
// columns and the rows, cut to what the memory and the console hold.
// False, and nothing set, for anything else: another number of columns
// (132x43), a missing or zero part, more after the rows.
bool ParseScreenSize(const char* text, uint16_t& columns, uint16_t& rows);
// Rows the text video memory and the console can hold in a mode of
// `columns`.
uint16_t MaxScreenRows(uint16_t columns);
