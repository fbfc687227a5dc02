// The local text console: a window on the text screen, a cursor, the text
// attribute, buffered output and edited line input. The console writes its
// cells into text video memory (video.h); its state is in console_state.h.
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

// Console start-up: window = whole screen, cursor where the terminal's
// cursor is, textAttribute from the cell under the cursor (bit 7 cleared),
// Ctrl-Break watched from now on.
void ConsoleStartup();

void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void ClearWindow();
void MoveCursor(uint8_t column, uint8_t row);  // relative to the window
uint8_t CursorColumn();                        // relative to the window
uint8_t CursorRow();                           // relative to the window
uint8_t WindowBottom();                        // the window's bottom screen row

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
