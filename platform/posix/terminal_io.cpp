// The caller's terminal on POSIX: standard input and output, their termios
// modes, the wait for input beside the process's wake-up pipe, and output
// that gives up on a terminal that takes nothing.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "platform/hosted/host.h"
#include "platform/posix/process_posix.h"
#include "platform/runtime/events.h"
#include "platform/runtime/key_wait.h"

namespace {

// Terminal output. Once the terminal refuses bytes (gone, or a signal
// says the caller is), the rest is dropped: nothing waits on a dead line.
// Nor on a caller who reads nothing: a write that the terminal takes none
// of for OutputStallSeconds ends the session as a hang-up does. A blocked
// write is woken for that by an interval timer armed only while writing, so
// the descriptor's own flags (shared with the BBS) stay as they are.
// The modes are the ones found at start-up and the raw ones set, for each
// end that is a terminal.
struct TerminalIo {
    bool broken = false;
    bool timerReady = false;
    bool registered = false;  // the restore at exit
    bool stdinRaw = false;
    bool stdoutRaw = false;
    struct termios savedIn = {};
    struct termios savedOut = {};
    struct termios rawIn = {};
    struct termios rawOut = {};
};
TerminalIo io;

constexpr long kStallLookUs = 250000;  // how often a blocked write looks at the clock

void OnWriteTimer(int) {}  // only interrupts the write

void WriteTimer(bool on) {
    if (!io.timerReady) {
        struct sigaction sa = {};
        sa.sa_handler = OnWriteTimer;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the write returns
        sigaction(SIGALRM, &sa, nullptr);
        io.timerReady = true;
    }
    struct itimerval t = {};
    if (on) t.it_value.tv_usec = t.it_interval.tv_usec = kStallLookUs;
    setitimer(ITIMER_REAL, &t, nullptr);
}

bool SameTerminal(int a, int b) {
    struct stat sa = {}, sb = {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

void RestoreAtExit() { HostTerminalModesRestore(); }

}  // namespace

void HostTerminalWrite(const uint8_t* bytes, int count, void*) {
    if (count <= 0 || io.broken) return;
    const uint32_t stallMs = OutputStallSeconds() * 1000u;
    uint32_t takenAt = HostNowMs();
    WriteTimer(true);
    while (count > 0 && !io.broken) {
        if (CallerGone()) {
            io.broken = true;
            break;
        }
        const ssize_t n = write(STDOUT_FILENO, bytes, static_cast<size_t>(count));
        if (n > 0) {
            bytes += n;
            count -= static_cast<int>(n);
            takenAt = HostNowMs();
            continue;
        }
        const bool waiting = n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
        if (!waiting) {
            io.broken = true;
        } else if (HostNowMs() - takenAt >= stallMs) {
            io.broken = true;
            SignalCallerGone();
        } else if (errno != EINTR) {
            // A descriptor that was non-blocking already: wait for room.
            struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
            poll(&p, 1, static_cast<int>(kStallLookUs / 1000));
        }
    }
    WriteTimer(false);
}

void HostTerminalModesRaw() {
    if (!io.registered) {
        atexit(RestoreAtExit);
        io.registered = true;
    }
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &io.savedIn) == 0) {
        struct termios raw = io.savedIn;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        io.rawIn = raw;
        io.stdinRaw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    // Output bytes go out untranslated (LF is a plain line feed).
    if (isatty(STDOUT_FILENO) && !(io.stdinRaw && SameTerminal(STDIN_FILENO, STDOUT_FILENO)) &&
        tcgetattr(STDOUT_FILENO, &io.savedOut) == 0) {
        struct termios raw = io.savedOut;
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        io.rawOut = raw;
        io.stdoutRaw = tcsetattr(STDOUT_FILENO, TCSANOW, &raw) == 0;
    }
}

void HostTerminalModesAgain() {
    if (io.stdinRaw) tcsetattr(STDIN_FILENO, TCSANOW, &io.rawIn);
    if (io.stdoutRaw) tcsetattr(STDOUT_FILENO, TCSANOW, &io.rawOut);
}

void HostTerminalModesRestore() {
    if (io.stdoutRaw) tcsetattr(STDOUT_FILENO, TCSANOW, &io.savedOut);
    if (io.stdinRaw) tcsetattr(STDIN_FILENO, TCSANOW, &io.savedIn);
    io.stdoutRaw = io.stdinRaw = false;
}

bool HostTerminalAnswers() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

HostWait HostTerminalWait(int waitMs, bool wake) {
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake ? ProcessWakeFd() : -1, POLLIN, 0}};
    const int r = poll(p, p[1].fd >= 0 ? 2 : 1, waitMs);
    if (r < 0) return errno == EINTR ? HostWait::Interrupted : HostWait::Failed;
    if (r == 0) return HostWait::TimedOut;
    if (p[1].fd >= 0 && (p[1].revents & POLLIN)) ProcessDrainWake();
    if (p[0].revents & POLLNVAL) return HostWait::Closed;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) return HostWait::Input;
    return HostWait::Woken;
}

int HostTerminalRead(uint8_t* bytes, int most) {
    const ssize_t n = read(STDIN_FILENO, bytes, static_cast<size_t>(most));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kHostReadEnded;
    if (errno == EINTR) return kHostReadInterrupted;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kHostReadAgain;
    return kHostReadEnded;
}
