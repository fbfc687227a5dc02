// Signals and the process's end on POSIX. Handlers only record what
// happened (and wake a waiting key read); the runtime acts on the events.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/hosted/report.h"
#include "platform/hosted/startup.h"
#include "platform/posix/process_posix.h"
#include "platform/runtime/events.h"
#include "platform/runtime/process.h"

namespace {

struct WakePipe {
    int fds[2] = {-1, -1};
};
WakePipe wake;

void Wake() {
    const int saved = errno;
    if (wake.fds[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = write(wake.fds[1], &b, 1);
    }
    errno = saved;
}

void OnBreak(int) {
    SignalBreak();
    Wake();
}

void OnCallerGone(int) {
    SignalCallerGone();
    Wake();
}

// A stop (SIGSTOP, from a job-control shell or kill) lets the shell put the
// terminal back into line mode and write over the screen; the terminal
// backend takes its modes back and repaints once it sees this.
void OnContinued(int) {
    SignalResumed();
    Wake();
}

// Without SA_RESTART a blocked read or write returns for the signal; a
// continue only needs the key wait woken (the wake pipe does that), so
// other waits go on as they did before the stop.
void Install(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void StandardDescriptorsStartup() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void ProcessStartup() {
    if (wake.fds[0] < 0 && pipe(wake.fds) == 0) {
        for (int fd : wake.fds) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    Install(SIGINT, OnBreak);
    Install(SIGHUP, OnCallerGone);
    Install(SIGTERM, OnCallerGone);
    Install(SIGCONT, OnContinued, SA_RESTART);
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes the write fail with EFBIG, which
    // stops the run like a full disk, instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    // Handled now: one that came while they were blocked is acted on.
    sigset_t handled;
    sigemptyset(&handled);
    const int kHandled[] = {SIGINT, SIGHUP, SIGTERM, SIGCONT};
    for (int sig : kHandled) sigaddset(&handled, sig);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

int ProcessWakeFd() { return wake.fds[0]; }

void ProcessDrainWake() {
    char buf[64];
    if (wake.fds[0] < 0) return;
    while (read(wake.fds[0], buf, sizeof buf) > 0) {
    }
}

void PlatformExit(uint8_t exitCode) {
    ReportSessionEnd(exitCode);
    exit(exitCode);
}
