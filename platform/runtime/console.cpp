// The console logic: window, cursor and attribute over text video memory,
// the 128-byte output buffer, Ctrl-Break and edited line input. It reaches
// the terminal only through ConsoleBackend.
#include "platform/runtime/console.h"

#include "platform/runtime/console_backend.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"
#include "platform/runtime/key_wait.h"
#include "platform/runtime/process.h"
#include "platform/runtime/session_end.h"
#include "platform/runtime/video.h"

ConsoleState console;

namespace {

constexpr int kLineMax = 126;

struct ConsoleLink {
    ConsoleBackend* chosen = nullptr;     // set by tests; nullptr = the platform's
    ConsoleBackend* active = nullptr;     // the one in use since ConsoleStartup
    const KeyWaitHooks* hooks = nullptr;  // deadlines of the key wait
};
ConsoleLink link;

// The byte offset of a cell; past the memory for a cell it does not hold
// (255 rows of 80 columns are more than 32 KB), never wrapped round to the top.
uint32_t CellOffset(uint8_t x, uint8_t y) { return (y - 1u) * VideoColumns() * 2u + (x - 1u) * 2u; }

void StoreCell(uint8_t x, uint8_t y, uint8_t ch, uint8_t attr) {
    const uint32_t cell = CellOffset(x, y);
    if (cell + 1u >= kVideoSegmentBytes) return;
    const uint16_t o = static_cast<uint16_t>(cell);
    const uint16_t segment = VideoDisplaySegment();
    VideoPoke(segment, o, ch);
    VideoPoke(segment, static_cast<uint16_t>(o + 1), attr);
}

// Rows and columns run to 255: the counters are wider than a byte, so a
// window that reaches the last one still ends.
void FillRow(uint8_t y, uint8_t left, uint8_t right, uint8_t attr) {
    for (unsigned x = left; x <= right; ++x) StoreCell(static_cast<uint8_t>(x), y, ' ', attr);
}

void ScrollWindowUp() {
    const uint16_t segment = VideoDisplaySegment();
    const uint16_t width = static_cast<uint16_t>((console.windowRight - console.windowLeft + 1) * 2);
    for (unsigned row = console.windowTop; row < console.windowBottom; ++row) {
        const uint8_t y = static_cast<uint8_t>(row);
        const uint32_t to = CellOffset(console.windowLeft, y);
        const uint32_t from = CellOffset(console.windowLeft, static_cast<uint8_t>(y + 1));
        if (from + width > kVideoSegmentBytes) break;
        for (uint16_t i = 0; i < width; ++i)
            VideoPoke(segment, static_cast<uint16_t>(to + i), VideoPeek(segment, static_cast<uint16_t>(from + i)));
    }
    FillRow(console.windowBottom, console.windowLeft, console.windowRight, console.textAttribute);
    if (link.active)
        link.active->Scrolled(console.windowLeft, console.windowTop, console.windowRight, console.windowBottom);
}

void LineFeed() {
    if (console.cursorY < console.windowBottom) ++console.cursorY;
    else ScrollWindowUp();
}

// One byte of output at the cursor, as the console shows it.
void ShowByte(uint8_t b) {
    switch (b) {
    case 0x0D: console.cursorX = console.windowLeft; return;
    case 0x0A: LineFeed(); return;
    case 0x08:
        if (console.cursorX > console.windowLeft) --console.cursorX;
        return;
    case 0x07:
        if (link.active) link.active->Beep();
        return;
    default: break;
    }
    StoreCell(console.cursorX, console.cursorY, b, console.textAttribute);
    if (console.cursorX < console.windowRight) {
        ++console.cursorX;
    } else {
        console.cursorX = console.windowLeft;
        LineFeed();
    }
}

void ShowBuffer() {
    if (console.outCount == 0) return;
    for (int i = 0; i < console.outCount; ++i) ShowByte(console.outBuffer[i]);
    if (link.active) link.active->Shown(console.outBuffer, console.outCount);
    console.outCount = 0;
}

void Buffer(const uint8_t* text, int count) {
    for (int i = 0; i < count; ++i) {
        if (console.outCount == sizeof console.outBuffer) ShowBuffer();
        console.outBuffer[console.outCount++] = text[i];
    }
}

void Paint() {
    if (link.active) link.active->Paint();
}

[[noreturn]] void ActOnBreak() {
    runtimeEvents.breakPending = false;
    NoteSessionEnd(SessionEnd::Break);
    if (link.active) link.active->DiscardKeys();
    static const uint8_t kEcho[] = {'^', 'C', 0x0D, 0x0A};
    Buffer(kEcho, sizeof kEcho);
    ShowBuffer();
    Paint();
    Halt(kBreakExitCode);
}

// Break and hang-up are acted on after each write and at each key read.
void CheckBreak() {
    if (Halting()) return;
    if (CallerGone()) Halt(kBreakExitCode);
    if (BreakPending()) ActOnBreak();
}

void EndWrite() {
    ShowBuffer();
    Paint();
    if (link.active) link.active->Poll();
    CheckBreak();
}

// Halt's step: the pending output shown, the terminal left as found.
void ConsoleAtExit() {
    ConsoleFlush();
    if (link.active) link.active->Stop();
}

}  // namespace

ConsoleBackend* SetConsoleBackend(ConsoleBackend* backend) {
    ConsoleBackend* old = link.chosen;
    link.chosen = backend;
    return old;
}

ConsoleBackend* CurrentConsoleBackend() { return link.active; }

ConsoleBackend* ReplaceConsoleBackend(ConsoleBackend& backend) {
    ConsoleBackend* old = link.active;
    link.active = &backend;
    return old;
}

void ConsoleStartup() {
    link.active = link.chosen != nullptr ? link.chosen : &PlatformConsoleBackend();
    AddExitHook(ConsoleAtExit);
    console.outCount = 0;
    uint8_t x = 1, y = 1;
    // The backend may set the screen's rows from what the terminal says.
    link.active->Start(x, y);
    // The console counts rows and columns in bytes: a screen said to be
    // larger is used up to 255 of each.
    console.screenColumns = static_cast<uint8_t>(VideoColumns() < 255 ? VideoColumns() : 255);
    console.screenRows = static_cast<uint8_t>(VideoRows() < 255 ? VideoRows() : 255);
    console.windowLeft = 1;
    console.windowTop = 1;
    console.windowRight = console.screenColumns;
    console.windowBottom = console.screenRows;
    console.cursorX = x >= 1 && x <= console.screenColumns ? x : 1;
    console.cursorY = y >= 1 && y <= console.screenRows ? y : 1;
    const uint32_t o = CellOffset(console.cursorX, console.cursorY);
    console.textAttribute =
        o + 1 < kVideoSegmentBytes
            ? static_cast<uint8_t>(VideoPeek(VideoDisplaySegment(), static_cast<uint16_t>(o + 1)) & 0x7F)
            : 0x07;
}

void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2) return;
    if (x2 > console.screenColumns || y2 > console.screenRows) return;
    console.windowLeft = x1;
    console.windowTop = y1;
    console.windowRight = x2;
    console.windowBottom = y2;
    console.cursorX = x1;
    console.cursorY = y1;
}

void ClearWindow() {
    for (unsigned y = console.windowTop; y <= console.windowBottom; ++y)
        FillRow(static_cast<uint8_t>(y), console.windowLeft, console.windowRight, console.textAttribute);
    console.cursorX = console.windowLeft;
    console.cursorY = console.windowTop;
    Paint();
}

void MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || row < 1) return;
    if (column > console.windowRight - console.windowLeft + 1) return;
    if (row > console.windowBottom - console.windowTop + 1) return;
    console.cursorX = static_cast<uint8_t>(console.windowLeft + column - 1);
    console.cursorY = static_cast<uint8_t>(console.windowTop + row - 1);
}

uint8_t CursorColumn() { return static_cast<uint8_t>(console.cursorX - console.windowLeft + 1); }
uint8_t CursorRow() { return static_cast<uint8_t>(console.cursorY - console.windowTop + 1); }
uint8_t WindowBottom() { return console.windowBottom; }

void WriteText(const uint8_t* text, int count) {
    Buffer(text, count);
    EndWrite();
}

void WriteText(const PString& text) { WriteText(text.Data(), text.Length()); }

void WriteText(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    WriteText(reinterpret_cast<const uint8_t*>(text), n);
}

void WriteChar(uint8_t ch) { WriteText(&ch, 1); }

namespace {
const uint8_t kLineEnd[] = {0x0D, 0x0A};
}

void WriteLine(const PString& text) {
    Buffer(text.Data(), text.Length());
    Buffer(kLineEnd, 2);
    EndWrite();
}

void WriteLine(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    Buffer(reinterpret_cast<const uint8_t*>(text), n);
    Buffer(kLineEnd, 2);
    EndWrite();
}

void WriteLine() { WriteText(kLineEnd, 2); }

void ConsoleFlush() {
    ShowBuffer();
    Paint();
}

bool ConsoleKeyWaiting() {
    if (link.active == nullptr) return false;
    link.active->Poll();
    CheckBreak();
    if (link.active->KeyWaiting()) return true;
    uint16_t key = 0;
    if (link.active->ReadKey(key, false) == KeyRead::Gone) Halt(kBreakExitCode);
    return false;
}

void SetKeyWaitHooks(const KeyWaitHooks* hooks) { link.hooks = hooks; }

uint16_t ConsoleReadKey() {
    for (;;) {
        CheckBreak();
        if (link.active == nullptr) Halt(kBreakExitCode);  // no keyboard at all
        const KeyWaitHooks* hooks = link.hooks;
        uint32_t until = 0;
        const bool timed = hooks != nullptr && hooks->beforeWait != nullptr && hooks->beforeWait(until);
        Paint();
        uint16_t key = 0;
        const KeyRead r = timed ? link.active->ReadKeyUntil(key, until) : link.active->ReadKey(key, true);
        if ((r == KeyRead::Key || r == KeyRead::Input) && hooks != nullptr && hooks->input != nullptr) hooks->input();
        CheckBreak();
        if (r == KeyRead::Key) return key;
        if (r == KeyRead::Gone) Halt(kBreakExitCode);
    }
}

void ConsoleSetScreenCursor(uint8_t column, uint8_t row) {
    if (column < 1 || row < 1 || column > console.screenColumns || row > console.screenRows) return;
    console.cursorX = column;
    console.cursorY = row;
    Paint();
}

namespace {

void EchoRubout(int count) {
    static const uint8_t kRubout[] = {0x08, ' ', 0x08};
    for (int i = 0; i < count; ++i) Buffer(kRubout, sizeof kRubout);
    EndWrite();
}

}  // namespace

// The edit buffer's leftover content is the template: Ctrl-D and Ctrl-F copy
// from it at the line's position, up to its first control character (the
// previous line's CR) or the furthest position filled by the previous line
// or by this one.
void ReadLine(PString& line) {
    uint8_t* buf = console.editBuffer;
    const int previousEnd = console.templateEnd;
    int pos = 0;
    int filled = 0;
    auto copyFromTemplate = [&](bool all) {
        const int limit = previousEnd > filled ? previousEnd : filled;
        const int start = pos;
        while (pos < limit && pos < kLineMax && buf[pos] >= 0x20) {
            ++pos;
            if (!all) break;
        }
        if (pos > start) WriteText(buf + start, pos - start);
    };
    for (;;) {
        const uint8_t c = static_cast<uint8_t>(ConsoleReadKey() & 0xFF);
        switch (c) {
        case 0x0D:
            buf[pos] = 0x0D;
            if (pos + 1 > filled) filled = pos + 1;
            console.templateEnd = static_cast<uint8_t>(filled);
            line.Set(buf, pos);
            WriteLine();
            return;
        case 0x08:
        case 0x13:
            if (pos > 0) {
                --pos;
                EchoRubout(1);
            }
            break;
        case 0x1B:
        case 0x01:
            if (pos > 0) {
                const int n = pos;
                pos = 0;
                EchoRubout(n);
            }
            break;
        case 0x04: copyFromTemplate(false); break;
        case 0x06: copyFromTemplate(true); break;
        default:
            if (c >= 0x20 && pos < kLineMax) {
                buf[pos++] = c;
                if (pos > filled) filled = pos;
                WriteChar(c);
            }
            break;
        }
    }
}
