// The Windows console backend's state (console.cpp) and its key
// translation, for tests.
#pragma once

#include <stdint.h>

constexpr int kWindowsKeyQueue = 128;
constexpr int kWindowsMaxColumns = 80;

struct WindowsConsoleState {
    void* in = nullptr;  // the standard handles (HANDLE)
    void* out = nullptr;
    bool inputIsConsole = false;
    bool outputIsConsole = false;
    bool started = false;
    bool inputEnded = false;
    unsigned long savedInputMode = 0;
    int top = 0;  // the screen buffer's row that is screen row 1
    uint16_t keys[kWindowsKeyQueue] = {};
    int keyHead = 0;
    int keyCount = 0;
};
extern WindowsConsoleState windowsConsole;

// The BIOS key word of a console key event: its scan code and character
// (UTF-16) with the state of its control keys (dwControlKeyState). Alt
// with a key gives the scan code alone; 0 for a character CP437 lacks.
uint16_t WindowsKeyWord(uint16_t scan, uint16_t unicode, uint32_t controlKeys);
