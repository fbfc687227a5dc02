// The console backend on the Windows console (a local session, the
// sysop's own test): the video memory written to the console's screen
// buffer cell by cell (the console's attributes are the PC's), and the
// console's key events taken as BIOS key words. Ctrl-C and Ctrl-Break come
// through the control handler (process.cpp), never as keys. The start-up
// puts it in place when both standard handles are the console; standard
// handles that are pipes, files or a socket get the hosted layer's terminal
// backend instead (host.cpp gives it their byte stream).
#include <windows.h>

#include "platform/cp437/cp437.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"
#include "platform/runtime/key_wait.h"
#include "platform/runtime/video.h"
#include "platform/windows/console.h"

WindowsConsoleState windowsConsole;

namespace {

class WindowsConsoleBackend final : public ConsoleBackend {
public:
    void Start(uint8_t& column, uint8_t& row) override;
    void Paint() override;
    void Scrolled(uint8_t, uint8_t, uint8_t, uint8_t) override {}
    void Beep() override { MessageBeep(MB_OK); }
    void Poll() override { ReadInput(0); }
    bool KeyWaiting() override { return windowsConsole.keyCount > 0; }
    KeyRead ReadKey(uint16_t& key, bool wait) override;
    KeyRead ReadKeyUntil(uint16_t& key, uint32_t untilTick) override;
    void DiscardKeys() override;
    void Shown(const uint8_t*, int) override {}
    void Stop() override;

private:
    void ReadInput(DWORD waitMs);
};

WindowsConsoleBackend backend;

void Queue(uint16_t key) {
    WindowsConsoleState& s = windowsConsole;
    if (s.keyCount == kWindowsKeyQueue) return;
    s.keys[(s.keyHead + s.keyCount) % kWindowsKeyQueue] = key;
    ++s.keyCount;
}

uint32_t ReadMs(uint32_t ticks) {
    return static_cast<uint32_t>((static_cast<uint64_t>(ticks) * 86400000u) / kTicksPerDay);
}

}  // namespace

uint16_t WindowsKeyWord(uint16_t scan, uint16_t unicode, uint32_t controlKeys) {
    const bool alt = (controlKeys & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const bool ctrl = (controlKeys & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    // Alt with a key is the key's scan code alone, as the PC's keyboard
    // BIOS gives it; AltGr (Ctrl and Alt) types a character.
    if (alt && !ctrl) return static_cast<uint16_t>(scan << 8);
    uint8_t ch = static_cast<uint8_t>(unicode);
    if (unicode >= 0x80 && !UnicodeToCp437(unicode, ch)) return 0;  // no CP437 glyph: no key
    return static_cast<uint16_t>((scan << 8) | ch);
}

ConsoleBackend& WindowsConsoleBackend() { return backend; }

bool WindowsConsoleHandles() {
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
}

void WindowsConsoleBackend::Start(uint8_t& column, uint8_t& row) {
    WindowsConsoleState& s = windowsConsole;
    s.in = GetStdHandle(STD_INPUT_HANDLE);
    s.out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    s.inputIsConsole = GetConsoleMode(s.in, &mode) != 0;
    if (s.inputIsConsole) {
        s.savedInputMode = mode;
        // Keys one by one, unechoed; Ctrl-C still goes to the handler.
        SetConsoleMode(s.in, ENABLE_PROCESSED_INPUT);
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    s.outputIsConsole = GetConsoleScreenBufferInfo(s.out, &info) != 0;
    if (s.outputIsConsole) {
        s.top = info.srWindow.Top;
        column = static_cast<uint8_t>(info.dwCursorPosition.X + 1);
        row = static_cast<uint8_t>(info.dwCursorPosition.Y - info.srWindow.Top + 1);
    }
    s.started = true;
}

void WindowsConsoleBackend::Paint() {
    WindowsConsoleState& s = windowsConsole;
    if (!s.started || !s.outputIsConsole) return;
    const uint8_t* memory = VideoDisplayMemory();
    const uint16_t rowBytes = VideoRowBytes();
    const uint16_t columns = VideoColumns(), rows = VideoRows();
    VideoTakeTouched(s.touched, static_cast<uint16_t>(columns * rows));
    CHAR_INFO cells[kWindowsMaxColumns];
    for (uint16_t y = 0; y < rows; ++y) {
        bool touched = false;
        for (uint16_t x = 0; x < columns; ++x) touched |= s.touched[y * columns + x] != 0;
        if (!touched) continue;
        const uint8_t* line = memory + y * rowBytes;
        for (uint16_t x = 0; x < columns && x < kWindowsMaxColumns; ++x) {
            cells[x].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(line[2 * x]));
            cells[x].Attributes = line[2 * x + 1];
        }
        const COORD size = {static_cast<SHORT>(columns), 1};
        SMALL_RECT to = {0, static_cast<SHORT>(s.top + y), static_cast<SHORT>(columns - 1),
                         static_cast<SHORT>(s.top + y)};
        WriteConsoleOutputW(s.out, cells, size, COORD{0, 0}, &to);
    }
    SetConsoleCursorPosition(
        s.out, COORD{static_cast<SHORT>(console.cursorX - 1), static_cast<SHORT>(s.top + console.cursorY - 1)});
}

void WindowsConsoleBackend::ReadInput(DWORD waitMs) {
    WindowsConsoleState& s = windowsConsole;
    if (s.inputEnded || s.keyCount >= kWindowsKeyQueue - 1) return;
    if (!s.inputIsConsole) {
        s.inputEnded = true;
        return;
    }
    if (WaitForSingleObject(s.in, waitMs) != WAIT_OBJECT_0) return;
    INPUT_RECORD records[16];
    DWORD n = 0;
    if (!ReadConsoleInputW(s.in, records, 16, &n)) {
        s.inputEnded = true;
        return;
    }
    for (DWORD i = 0; i < n; ++i) {
        if (records[i].EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
        if (!k.bKeyDown) continue;
        const uint16_t word = WindowsKeyWord(k.wVirtualScanCode, k.uChar.UnicodeChar, k.dwControlKeyState);
        // Shift, Ctrl, Alt and the lock keys on their own make no key.
        if (word == 0 || ((word & 0xFF) == 0 && k.wVirtualKeyCode >= VK_SHIFT && k.wVirtualKeyCode <= VK_MENU))
            continue;
        for (WORD r = 0; r < k.wRepeatCount; ++r) Queue(word);
    }
}

KeyRead WindowsConsoleBackend::ReadKey(uint16_t& key, bool wait) {
    WindowsConsoleState& s = windowsConsole;
    for (;;) {
        if (s.keyCount > 0) {
            key = s.keys[s.keyHead];
            s.keyHead = (s.keyHead + 1) % kWindowsKeyQueue;
            --s.keyCount;
            return KeyRead::Key;
        }
        if (BreakPending() || CallerGone()) return KeyRead::None;
        if (s.inputEnded) return KeyRead::Gone;
        if (!wait) {
            ReadInput(0);
            if (s.keyCount == 0) return s.inputEnded ? KeyRead::Gone : KeyRead::None;
            continue;
        }
        // A tick at a time, so that a break from the handler is seen.
        ReadInput(55);
    }
}

KeyRead WindowsConsoleBackend::ReadKeyUntil(uint16_t& key, uint32_t untilTick) {
    WindowsConsoleState& s = windowsConsole;
    for (;;) {
        if (s.keyCount > 0) return ReadKey(key, false);
        if (BreakPending() || CallerGone()) return KeyRead::None;
        if (s.inputEnded) return KeyRead::Gone;
        const uint32_t ahead = TicksUntil(BiosTickCount(), untilTick);
        if (ahead == 0) return KeyRead::None;
        const uint32_t ms = ReadMs(ahead) + 1;
        ReadInput(ms < 55 ? ms : 55);
    }
}

void WindowsConsoleBackend::DiscardKeys() {
    ReadInput(0);
    windowsConsole.keyHead = windowsConsole.keyCount = 0;
}

void WindowsConsoleBackend::Stop() {
    WindowsConsoleState& s = windowsConsole;
    if (!s.started) return;
    Paint();
    if (s.inputIsConsole) SetConsoleMode(s.in, s.savedInputMode);
    s.started = false;
}
