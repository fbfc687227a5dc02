// The local text console: a window on the text screen, a cursor, the text
// attribute, buffered output and edited line input. The screen itself is the
// emulated text video memory (video.h); the console writes its cells there.
#pragma once

#include <stdint.h>

#include "platform/pstring.h"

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
    volatile bool breakPending = false;  // Ctrl-Break seen, not yet acted on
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

// Console start-up: window = whole screen, cursor where the terminal's
// cursor is, textAttribute from the cell under the cursor (bit 7 cleared),
// Ctrl-Break watched from now on.
void ConsoleStartup();

void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void ClearWindow();
void MoveCursor(uint8_t column, uint8_t row);  // relative to the window
uint8_t CursorColumn();                        // relative to the window
uint8_t CursorRow();                           // relative to the window

void WriteText(const uint8_t* text, int count);
void WriteText(const PString& text);
void WriteText(const char* text);
void WriteChar(uint8_t ch);
void WriteLine(const PString& text);
void WriteLine(const char* text);
void WriteLine();  // just the line end

// One edited line of at most 126 characters (the line end not included).
void ReadLine(PString& line);

// Lower-level services for the serial driver's local screen and keyboard
// functions. Keys are BIOS-style: scan code in the high byte, character code
// in the low byte (0 for keys with no character).
bool ConsoleKeyWaiting();
uint16_t ConsoleReadKey();
void ConsoleSetScreenCursor(uint8_t column, uint8_t row);  // 1-based screen

// Sends everything that changed to the terminal (normally automatic).
void ConsoleFlush();
