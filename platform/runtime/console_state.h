// The console's state, one instance for the process: for the console itself,
// the backend that paints it and the tests. Others use console.h.
#pragma once

#include <stdint.h>

// Console state, one instance for the process. Coordinates are 1-based screen
// positions; the window is inclusive on all four sides.
struct ConsoleState {
    uint8_t screenColumns = 80;
    uint8_t screenRows = 25;
    uint8_t windowLeft = 1;
    uint8_t windowTop = 1;
    uint8_t windowRight = 80;
    uint8_t windowBottom = 25;
    uint8_t cursorX = 1;  // screen column
    uint8_t cursorY = 1;  // screen row
    uint8_t textAttribute = 0x07;
    // Output buffer: bytes are collected here and shown at the end of every
    // write (or when it fills).
    uint8_t outBuffer[128] = {};
    uint8_t outCount = 0;
    // Line input edit buffer; its leftover content is the template of the
    // next ReadLine.
    uint8_t editBuffer[128] = {};
    uint8_t templateEnd = 0;  // furthest position filled so far
};

extern ConsoleState console;
