#include "platform/hosted/terminal.h"

#include <stdlib.h>

#include "platform/hosted/host.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"
#include "platform/runtime/key_wait.h"
#include "platform/runtime/process.h"
#include "platform/runtime/settings.h"

namespace {

TerminalBackend terminal;

}  // namespace

ConsoleBackend& PlatformConsoleBackend() { return terminal; }

bool ChooseTerminalFromSettings(Charset& charset, TerminalProfile& profile) {
    charset = ChooseCharset(getenv("APPLY_CHARSET"), getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
    return ChooseTerminalProfile(getenv("APPLY_TERMINAL"), charset, profile);
}

// A setting that cannot be used stops the program before anything is shown
// (the start-up's settings check has refused it already; this is the same
// rule for a backend started without that check).
[[noreturn]] void RefuseTerminalSetting(const char* value) {
    PString text;
    text.Add(value);
    RefuseSetting("APPLY_TERMINAL", text, "ansi-bbs or vt");
}

void TerminalBackend::Start(uint8_t& column, uint8_t& row) {
    Charset cs = Charset::Cp437;
    TerminalProfile profile = TerminalProfile::Vt;
    if (!ChooseTerminalFromSettings(cs, profile)) RefuseTerminalSetting(getenv("APPLY_TERMINAL"));
    columns_ = VideoColumns();
    rows_ = VideoRows();
    // The copies the paints use are stored into now, before anything is
    // shown: the process's memory (the bar's free-heap figure) does not
    // grow under a later paint.
    for (uint32_t i = 0; i < ScreenBytes(); ++i) screen_[i] = 0;
    for (uint32_t i = 0; i < uint32_t{columns_} * rows_ && i < kVideoSegmentBytes / 2; ++i) touched_[i] = 0;
    renderer_.Reset(columns_, rows_, cs, profile);
    renderer_.SetSink(HostTerminalWrite, nullptr);
    decoder_.SetProfile(profile);
    HostTerminalModesRaw();
    started_ = true;
    if (HostTerminalAnswers() && AskCursor(column, row)) {
        renderer_.SetCursor(column, row);
    } else if (profile == TerminalProfile::AnsiBbs) {
        // Nothing said where the cursor is: a known screen from the start,
        // so no move is relative to a guess.
        renderer_.Redraw();
        renderer_.Flush();
        column = row = 1;
    }
}

// The flag is cleared first: a stop that comes again while the modes are
// set (a resumed job still in the background gets SIGTTOU) sets it anew.
void TerminalBackend::Resume() {
    if (Halting() || !TakeResumed()) return;
    HostTerminalModesAgain();
    if (!started_) return;
    renderer_.Redraw();
    PaintScreen();
}

uint32_t TerminalBackend::ScreenBytes() const {
    // What the renderer reads: its rows at the mode's row length, up to
    // the last cell of its last row.
    const uint32_t bytes = rows_ > 0 ? uint32_t{rows_ - 1u} * VideoColumns() * 2u + columns_ * 2u : 0;
    return bytes < kVideoSegmentBytes ? bytes : kVideoSegmentBytes;
}

void TerminalBackend::PaintScreen() {
    const uint16_t rowBytes = static_cast<uint16_t>(VideoColumns() * 2);
    const uint32_t bytes = ScreenBytes();
    const uint16_t segment = VideoDisplaySegment();
    for (uint32_t i = 0; i < bytes; ++i) screen_[i] = VideoPeek(segment, static_cast<uint16_t>(i));
    VideoTakeTouched(touched_, static_cast<uint16_t>(columns_ * rows_));
    renderer_.Paint(screen_, rowBytes, touched_, console.cursorX, console.cursorY);
}

// ESC [ 6 n; the answer is ESC [ row ; col R. Whatever else arrives
// meanwhile was typed ahead and goes to the key decoder.
bool TerminalBackend::AskCursor(uint8_t& column, uint8_t& row) {
    static const uint8_t kAsk[] = {0x1B, '[', '6', 'n'};
    HostTerminalWrite(kAsk, sizeof kAsk, nullptr);
    uint8_t held[32];
    int heldCount = 0;
    unsigned numbers[2] = {0, 0};
    int field = 0;
    const uint32_t start = HostNowMs();
    for (;;) {
        const uint32_t waited = HostNowMs() - start;
        if (waited >= static_cast<uint32_t>(kCursorReportMs)) break;
        const HostWait w = HostTerminalWait(static_cast<int>(kCursorReportMs - waited), false);
        if (w == HostWait::Interrupted) {
            if (CallerGone() || BreakPending()) break;
            continue;
        }
        if (w != HostWait::Input && w != HostWait::Closed) break;
        uint8_t b;
        const int n = HostTerminalRead(&b, 1);
        if (n <= 0) {
            if (n != kHostReadInterrupted) inputEnded_ = true;
            break;
        }
        const bool fits = (heldCount == 0 && b == 0x1B) || (heldCount == 1 && b == '[') ||
                          (heldCount >= 2 && ((b >= '0' && b <= '9') || (b == ';' && field == 0) || b == 'R'));
        if (!fits || heldCount == static_cast<int>(sizeof held)) {
            Feed(held, heldCount);
            heldCount = 0;
            field = 0;
            numbers[0] = numbers[1] = 0;
            if (b == 0x1B) held[heldCount++] = b;
            else Feed(&b, 1);
            continue;
        }
        held[heldCount++] = b;
        if (b >= '0' && b <= '9' && numbers[field] < 1000) numbers[field] = numbers[field] * 10 + (b - '0');
        if (b == ';') field = 1;
        if (b == 'R') {
            if (field == 1 && numbers[0] > 0 && numbers[1] > 0 && numbers[0] <= 255 && numbers[1] <= 255) {
                row = static_cast<uint8_t>(numbers[0]);
                column = static_cast<uint8_t>(numbers[1]);
                return true;
            }
            Feed(held, heldCount);
            heldCount = 0;
            field = 0;
            numbers[0] = numbers[1] = 0;
        }
    }
    Feed(held, heldCount);
    return false;
}

void TerminalBackend::Paint() {
    Resume();
    if (!started_) return;
    PaintScreen();
}

void TerminalBackend::Scrolled(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (left == 1 && right == VideoColumns()) renderer_.NoteScroll(top, bottom);
}

void TerminalBackend::Beep() {
    Paint();
    renderer_.Beep();
}

void TerminalBackend::Feed(const uint8_t* bytes, int count) {
    const uint32_t now = HostNowMs();
    // The decoder's own queue is short: empty it byte by byte, so a pasted
    // run of text reaches the key queue whole.
    for (int i = 0; i < count; ++i) {
        decoder_.Feed(bytes[i], now);
        TakeDecoded();
    }
}

void TerminalBackend::TakeDecoded() {
    uint16_t key;
    while (decoder_.Pop(key)) {
        if (key == kBreakMark) {
            SignalBreak();
            continue;
        }
        keys_.Push(key);  // a full queue drops the key
    }
}

void TerminalBackend::ReadInput(int waitMs) {
    Resume();
    if (inputEnded_) return;
    if (decoder_.Pending()) {
        const int32_t settle = decoder_.WaitMs(HostNowMs());
        if (waitMs < 0 || settle < waitMs) waitMs = settle;
    }
    const HostWait w = HostTerminalWait(waitMs, true);
    if (w == HostWait::Interrupted) return;
    if (w == HostWait::Failed) {
        inputEnded_ = true;
        return;
    }
    if (w == HostWait::TimedOut) {
        decoder_.Tick(HostNowMs());
        TakeDecoded();
        return;
    }
    Resume();
    if (w == HostWait::Closed) {
        inputEnded_ = true;
    } else if (w == HostWait::Input) {
        // Read no more than the key queue can take (a byte can complete two
        // keys: a lone Esc and itself); the rest waits in the terminal.
        uint8_t buf[256];
        const int room = keys_.Room() - 1;
        if (room < 1) return;
        const int n = HostTerminalRead(buf, room < static_cast<int>(sizeof buf) ? room : static_cast<int>(sizeof buf));
        if (n > 0) {
            inputBytes_ += static_cast<uint32_t>(n);
            Feed(buf, n);
        } else if (n == kHostReadEnded) inputEnded_ = true;
    }
    if (inputEnded_) {
        decoder_.Finish();
        TakeDecoded();
    }
}

void TerminalBackend::Poll() {
    // Only keys that are there; while the key queue is full, the rest of
    // the typed-ahead input stays unread in the terminal.
    if (keys_.Room() > 1) ReadInput(0);
}

KeyRead TerminalBackend::ReadKey(uint16_t& key, bool wait) {
    for (;;) {
        if (keys_.Pop(key)) return KeyRead::Key;
        if (BreakPending() || CallerGone()) return KeyRead::None;
        if (inputEnded_) return KeyRead::Gone;
        if (!wait) {
            ReadInput(0);
            if (keys_.Empty()) return inputEnded_ ? KeyRead::Gone : KeyRead::None;
            continue;
        }
        ReadInput(-1);
    }
}

namespace {

// Milliseconds until the tick count reaches `tick`, 0 once it has; one
// more millisecond makes sure the count has moved on when the wait ends.
int MsUntilTick(uint32_t tick) {
    const uint32_t ahead = TicksUntil(BiosTickCount(), tick);
    if (ahead == 0) return 0;
    return static_cast<int>((static_cast<uint64_t>(ahead) * 86400000u + kTicksPerDay - 1) / kTicksPerDay) + 1;
}

}  // namespace

KeyRead TerminalBackend::ReadKeyUntil(uint16_t& key, uint32_t untilTick) {
    const uint32_t bytesBefore = inputBytes_;
    for (;;) {
        if (!keys_.Empty()) return ReadKey(key, false);
        if (BreakPending() || CallerGone()) return KeyRead::None;
        if (inputEnded_) return KeyRead::Gone;
        if (inputBytes_ != bytesBefore) return KeyRead::Input;
        const int ms = MsUntilTick(untilTick);
        if (ms == 0) return KeyRead::None;
        ReadInput(ms);
    }
}

void TerminalBackend::DiscardKeys() {
    Poll();
    keys_.Clear();
    decoder_.Finish();
    uint16_t k;
    while (decoder_.Pop(k)) {
    }
}

void TerminalBackend::Stop() {
    if (started_) {
        Paint();
        renderer_.Finish();
    }
    HostTerminalModesRestore();
}
