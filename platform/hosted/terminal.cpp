#include "platform/hosted/terminal.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/hosted/host.h"
#include "platform/hosted/report.h"
#include "platform/hosted/screen_size.h"
#include "platform/hosted_pc/serial_trace.h"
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

bool ChooseTerminalFromSettings(Charset& charset, TerminalProfile& profile, const TerminalFindings* found) {
    const char* setting = getenv("APPLY_CHARSET");
    charset = ChooseCharset(setting, getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
    bool hasFallback = false;
    Charset fallback = Charset::Cp437;
    if (setting != nullptr && found != nullptr && found->charsetKnown && CharsetAuto(setting, hasFallback, fallback))
        charset = found->charset;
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

namespace {

// What the start-up query learnt, in words: "80x25 utf8 region", the
// size's parts 0 where the answer gave none, "cp437?" where the charset
// was not seen; "unanswered" for no answer.
void NoteTerminal(const TerminalFindings& found) {
    char text[64];
    if (found.reports == 0) {
        snprintf(text, sizeof text, "unanswered");
    } else {
        snprintf(text, sizeof text, "%ux%u %s%s %s", found.columns, found.rows,
                 found.charset == Charset::Utf8 ? "utf8" : "cp437", found.charsetKnown ? "" : "?",
                 found.caps.region ? "region" : "no-region");
    }
    char line[128];
    snprintf(line, sizeof line, "terminal query: %s (%u of %u answers)", text, found.reports, TerminalProbe::kReports);
    SerialTraceNote(line);
    if (found.reports > 0) ReportTerminal(text);
}

}  // namespace

void TerminalBackend::Start(uint8_t& column, uint8_t& row) {
    Charset cs = Charset::Cp437;
    TerminalProfile profile = TerminalProfile::Vt;
    if (!ChooseTerminalFromSettings(cs, profile)) RefuseTerminalSetting(getenv("APPLY_TERMINAL"));
    HostTerminalModesRaw();
    started_ = true;
    found_ = TerminalFindings{};
    typedCount_ = 0;
    if (HostTerminalAnswers()) {
        AskTerminal();
        ChooseTerminalFromSettings(cs, profile, &found_);
        NoteTerminal(found_);
        ScreenRowsFromTerminal(found_.rows);
    }
    columns_ = VideoColumns();
    rows_ = VideoRows();
    // The copies the paints use are stored into now, before anything is
    // shown: the process's memory (the bar's free-heap figure) does not
    // grow under a later paint.
    for (uint32_t i = 0; i < ScreenBytes(); ++i) screen_[i] = 0;
    for (uint32_t i = 0; i < uint32_t{columns_} * rows_ && i < kVideoSegmentBytes / 2; ++i) touched_[i] = 0;
    renderer_.Reset(columns_, rows_, cs, profile);
    renderer_.SetSink(HostTerminalWrite, nullptr);
    if (found_.reports > 0) renderer_.SetCaps(found_.caps);
    decoder_.SetProfile(profile);
    Feed(typed_, typedCount_);
    if (found_.row >= 1 && found_.column >= 1 && found_.row <= 255 && found_.column <= 255) {
        column = static_cast<uint8_t>(found_.column);
        row = static_cast<uint8_t>(found_.row);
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

void TerminalBackend::AskTerminal() {
    uint8_t query[TerminalProbe::kQueryBytes];
    HostTerminalWrite(query, TerminalProbe::FirstQuery(query), nullptr);
    TerminalProbe probe;
    probe.Start(
        [](const uint8_t* bytes, int count, void* self) {
            TerminalBackend& t = *static_cast<TerminalBackend*>(self);
            for (int i = 0; i < count; ++i) {
                // More than the holder takes goes to the decoder as it is.
                if (t.typedCount_ == static_cast<int>(sizeof t.typed_)) {
                    t.Feed(t.typed_, t.typedCount_);
                    t.typedCount_ = 0;
                }
                t.typed_[t.typedCount_++] = bytes[i];
            }
        },
        this);
    uint32_t start = HostNowMs();
    while (!probe.Done()) {
        if (probe.RestDue()) {
            // A terminal that answers: the rest, with a wait of its own.
            HostTerminalWrite(query, TerminalProbe::RestQuery(query), nullptr);
            probe.RestSent();
            start = HostNowMs();
        }
        const uint32_t waited = HostNowMs() - start;
        if (waited >= static_cast<uint32_t>(kCursorReportMs)) break;
        const HostWait w = HostTerminalWait(static_cast<int>(kCursorReportMs - waited), false);
        if (w == HostWait::Interrupted) {
            if (CallerGone() || BreakPending()) break;
            continue;
        }
        if (w != HostWait::Input && w != HostWait::Closed) break;
        uint8_t buf[32];
        const int n = HostTerminalRead(buf, sizeof buf);
        if (n <= 0) {
            if (n != kHostReadInterrupted) inputEnded_ = true;
            break;
        }
        for (int i = 0; i < n; ++i) probe.Feed(buf[i]);
    }
    probe.Finish();
    decoder_.ExpectReports(probe.Missing());
    found_ = probe.Findings();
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
