// The Windows console backend's state (console.cpp) and its key
// translation, for tests.
#pragma once

#include <stdint.h>

#include "platform/runtime/video.h"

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
    uint8_t touched[kVideoSegmentBytes / 2] = {};  // the cells to paint, as last taken
};
extern WindowsConsoleState windowsConsole;

class ConsoleBackend;
// The backend on the Windows console itself, and whether both standard
// handles are that console (the local session's case).
ConsoleBackend& WindowsConsoleBackend();
bool WindowsConsoleHandles();

// The BIOS key word of a console key event: its scan code and character
// (UTF-16) with the state of its control keys (dwControlKeyState). Alt
// with a key gives the scan code alone; 0 for a character CP437 lacks.
uint16_t WindowsKeyWord(uint16_t scan, uint16_t unicode, uint32_t controlKeys);
