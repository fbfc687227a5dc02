// The screen's size, APPLY_SCREEN=COLSxROWS: the one reading of it, for
// the door's settings check, the emulated screen and the launcher's
// pseudo-terminal alike (inline, so a program that links no platform can
// read it the same way).
#pragma once

#include <stdint.h>

#include "platform/runtime/video.h"

// Rows the text video memory and the console can hold in a mode of
// `columns`.
inline uint16_t MaxScreenRows(uint16_t columns) {
    const uint32_t byMemory = kVideoSegmentBytes / (uint32_t{columns} * 2);
    return static_cast<uint16_t>(byMemory < 255 ? byMemory : 255);
}

// "40xROWS" or "80xROWS" (x or X, ROWS a number from 1 on): 40 or 80
// columns and the rows, cut to what the memory and the console hold.
// False, and nothing set, for anything else: another number of columns
// (132x43), a missing or zero part, more after the rows.
inline bool ParseScreenSize(const char* text, uint16_t& columns, uint16_t& rows) {
    if (text == nullptr) return false;
    const bool fortyOrEighty =
        (text[0] == '4' || text[0] == '8') && text[1] == '0' && (text[2] == 'x' || text[2] == 'X');
    if (!fortyOrEighty) return false;
    uint32_t r = 0;
    int i = 3, digits = 0;
    for (; text[i] >= '0' && text[i] <= '9' && digits < 6; ++i, ++digits) r = r * 10 + (text[i] - '0');
    if (digits == 0 || text[i] != '\0' || r == 0) return false;
    columns = text[0] == '4' ? 40 : 80;
    const uint16_t most = MaxScreenRows(columns);
    rows = static_cast<uint16_t>(r > most ? most : r);
    return true;
}

// The hosted layer's (screen_size.cpp): the terminal said it has `rows`
// rows (0: it did not say). Unless APPLY_SCREEN sets the size, they become
// the emulated screen's, cut to what it holds; before anything is shown.
void ScreenRowsFromTerminal(uint16_t rows);
