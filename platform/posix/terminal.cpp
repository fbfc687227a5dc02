#include "platform/posix/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "platform/hosted_pc/video_memory.h"
#include "platform/posix/process_posix.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"
#include "platform/runtime/key_wait.h"
#include "platform/runtime/process.h"
#include "platform/runtime/settings.h"

namespace {

uint32_t NowMs() {
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

// Terminal output. Once the terminal refuses bytes (gone, or a signal
// says the caller is), the rest is dropped: nothing waits on a dead line.
// Nor on a caller who reads nothing: a write that the terminal takes none
// of for OutputStallSeconds ends the session as a hang-up does. A blocked
// write is woken for that by an interval timer armed only while writing, so
// the descriptor's own flags (shared with the BBS) stay as they are.
struct Output {
    bool broken = false;
    bool timerReady = false;
};
Output output;

constexpr long kStallLookUs = 250000;  // how often a blocked write looks at the clock

void OnWriteTimer(int) {}  // only interrupts the write

void WriteTimer(bool on) {
    if (!output.timerReady) {
        struct sigaction sa = {};
        sa.sa_handler = OnWriteTimer;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the write returns
        sigaction(SIGALRM, &sa, nullptr);
        output.timerReady = true;
    }
    struct itimerval t = {};
    if (on) t.it_value.tv_usec = t.it_interval.tv_usec = kStallLookUs;
    setitimer(ITIMER_REAL, &t, nullptr);
}

void WriteOut(const uint8_t* bytes, int count, void*) {
    if (count <= 0 || output.broken) return;
    const uint32_t stallMs = OutputStallSeconds() * 1000u;
    uint32_t takenAt = NowMs();
    WriteTimer(true);
    while (count > 0 && !output.broken) {
        if (CallerGone()) {
            output.broken = true;
            break;
        }
        const ssize_t n = write(STDOUT_FILENO, bytes, static_cast<size_t>(count));
        if (n > 0) {
            bytes += n;
            count -= static_cast<int>(n);
            takenAt = NowMs();
            continue;
        }
        const bool waiting = n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
        if (!waiting) {
            output.broken = true;
        } else if (NowMs() - takenAt >= stallMs) {
            output.broken = true;
            SignalCallerGone();
        } else if (errno != EINTR) {
            // A descriptor that was non-blocking already: wait for room.
            struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
            poll(&p, 1, static_cast<int>(kStallLookUs / 1000));
        }
    }
    WriteTimer(false);
}

TerminalBackend terminal;

void RestoreAtExit() { terminal.RestoreModes(); }

bool SameTerminal(int a, int b) {
    struct stat sa = {}, sb = {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

ConsoleBackend& PlatformConsoleBackend() { return terminal; }

// A setting that cannot be used stops the program before anything is shown
// (the start-up's settings check has refused it already; this is the same
// rule for a backend started without that check).
[[noreturn]] void RefuseTerminalSetting(const char* value) {
    PString text;
    text.Add(value);
    RefuseSetting("APPLY_TERMINAL", text, "ansi-bbs or vt");
}

void TerminalBackend::Start(uint8_t& column, uint8_t& row) {
    const Charset cs = ChooseCharset(getenv("APPLY_CHARSET"), getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
    const char* setting = getenv("APPLY_TERMINAL");
    TerminalProfile profile = TerminalProfile::Vt;
    if (!ChooseTerminalProfile(setting, cs, profile)) RefuseTerminalSetting(setting);
    renderer_.Reset(video.columns, video.rows, cs, profile);
    renderer_.SetSink(WriteOut, nullptr);
    decoder_.SetProfile(profile);
    EnterRawMode();
    started_ = true;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && AskCursor(column, row)) {
        renderer_.SetCursor(column, row);
    } else if (profile == TerminalProfile::AnsiBbs) {
        // Nothing said where the cursor is: a known screen from the start,
        // so no move is relative to a guess.
        renderer_.Redraw();
        renderer_.Flush();
        column = row = 1;
    }
}

void TerminalBackend::EnterRawMode() {
    static bool registered = false;
    if (!registered) {
        atexit(RestoreAtExit);
        registered = true;
    }
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedIn_) == 0) {
        struct termios raw = savedIn_;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        rawIn_ = raw;
        stdinRaw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    // Output bytes go out untranslated (LF is a plain line feed).
    if (isatty(STDOUT_FILENO) && !(stdinRaw_ && SameTerminal(STDIN_FILENO, STDOUT_FILENO)) &&
        tcgetattr(STDOUT_FILENO, &savedOut_) == 0) {
        struct termios raw = savedOut_;
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        rawOut_ = raw;
        stdoutRaw_ = tcsetattr(STDOUT_FILENO, TCSANOW, &raw) == 0;
    }
}

// The flag is cleared first: a stop that comes again while the modes are
// set (a resumed job still in the background gets SIGTTOU) sets it anew.
void TerminalBackend::Resume() {
    if (Halting() || !TakeResumed()) return;
    if (stdinRaw_) tcsetattr(STDIN_FILENO, TCSANOW, &rawIn_);
    if (stdoutRaw_) tcsetattr(STDOUT_FILENO, TCSANOW, &rawOut_);
    if (!started_) return;
    renderer_.Redraw();
    renderer_.Paint(VideoDisplayMemory(), VideoRowBytes(), videoTouched.cells, console.cursorX, console.cursorY);
}

void TerminalBackend::RestoreModes() {
    if (stdoutRaw_) tcsetattr(STDOUT_FILENO, TCSANOW, &savedOut_);
    if (stdinRaw_) tcsetattr(STDIN_FILENO, TCSANOW, &savedIn_);
    stdoutRaw_ = stdinRaw_ = false;
}

// ESC [ 6 n; the answer is ESC [ row ; col R. Whatever else arrives
// meanwhile was typed ahead and goes to the key decoder.
bool TerminalBackend::AskCursor(uint8_t& column, uint8_t& row) {
    static const uint8_t kAsk[] = {0x1B, '[', '6', 'n'};
    WriteOut(kAsk, sizeof kAsk, nullptr);
    uint8_t held[32];
    int heldCount = 0;
    unsigned numbers[2] = {0, 0};
    int field = 0;
    const uint32_t start = NowMs();
    for (;;) {
        const uint32_t waited = NowMs() - start;
        if (waited >= static_cast<uint32_t>(kCursorReportMs)) break;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(kCursorReportMs - waited));
        if (r < 0 && errno == EINTR) {
            if (CallerGone() || BreakPending()) break;
            continue;
        }
        if (r <= 0) break;
        uint8_t b;
        const ssize_t n = read(STDIN_FILENO, &b, 1);
        if (n <= 0) {
            if (n == 0 || errno != EINTR) inputEnded_ = true;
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
    renderer_.Paint(VideoDisplayMemory(), VideoRowBytes(), videoTouched.cells, console.cursorX, console.cursorY);
}

void TerminalBackend::Scrolled(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (left == 1 && right == video.columns) renderer_.NoteScroll(top, bottom);
}

void TerminalBackend::Beep() {
    Paint();
    renderer_.Beep();
}

void TerminalBackend::Feed(const uint8_t* bytes, int count) {
    const uint32_t now = NowMs();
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
        if (keyCount_ == kKeyQueueSize) continue;
        keys_[(keyHead_ + keyCount_) % kKeyQueueSize] = key;
        ++keyCount_;
    }
}

void TerminalBackend::ReadInput(int waitMs) {
    Resume();
    if (inputEnded_) return;
    if (decoder_.Pending()) {
        const int32_t settle = decoder_.WaitMs(NowMs());
        if (waitMs < 0 || settle < waitMs) waitMs = settle;
    }
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {ProcessWakeFd(), POLLIN, 0}};
    const int r = poll(p, p[1].fd >= 0 ? 2 : 1, waitMs);
    if (r < 0) {
        if (errno != EINTR) inputEnded_ = true;
        return;
    }
    if (r == 0) {
        decoder_.Tick(NowMs());
        TakeDecoded();
        return;
    }
    if (p[1].fd >= 0 && (p[1].revents & POLLIN)) ProcessDrainWake();
    Resume();
    if (p[0].revents & POLLNVAL) {
        inputEnded_ = true;
    } else if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        // Read no more than the key queue can take (a byte can complete two
        // keys: a lone Esc and itself); the rest waits in the terminal.
        uint8_t buf[256];
        const int room = kKeyQueueSize - keyCount_ - 1;
        if (room < 1) return;
        const ssize_t n = read(STDIN_FILENO, buf, room < static_cast<int>(sizeof buf) ? room : sizeof buf);
        if (n > 0) {
            inputBytes_ += static_cast<uint32_t>(n);
            Feed(buf, static_cast<int>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) inputEnded_ = true;
    }
    if (inputEnded_) {
        decoder_.Finish();
        TakeDecoded();
    }
}

void TerminalBackend::Poll() {
    // Only keys that are there; while the key queue is full, the rest of
    // the typed-ahead input stays unread in the terminal.
    if (keyCount_ < kKeyQueueSize - 1) ReadInput(0);
}

KeyRead TerminalBackend::ReadKey(uint16_t& key, bool wait) {
    for (;;) {
        if (keyCount_ > 0) {
            key = keys_[keyHead_];
            keyHead_ = (keyHead_ + 1) % kKeyQueueSize;
            --keyCount_;
            return KeyRead::Key;
        }
        if (BreakPending() || CallerGone()) return KeyRead::None;
        if (inputEnded_) return KeyRead::Gone;
        if (!wait) {
            ReadInput(0);
            if (keyCount_ == 0) return inputEnded_ ? KeyRead::Gone : KeyRead::None;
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
        if (keyCount_ > 0) return ReadKey(key, false);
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
    keyHead_ = keyCount_ = 0;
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
    RestoreModes();
}
