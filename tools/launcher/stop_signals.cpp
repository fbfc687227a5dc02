#include "tools/launcher/stop_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace records {

namespace {

struct StopSignals {
    volatile sig_atomic_t got = 0;
};
StopSignals stop;

void OnStopSignal(int sig) { stop.got = sig; }

constexpr int kStopSignals[] = {SIGHUP, SIGTERM};

}  // namespace

void PrepareLauncherProcess() {
    // No SA_RESTART: a wait (for a server to answer) returns and looks.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

int StopSignal() { return stop.got; }

int HoldStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Blocked, a signal waits at its default disposition and survives the
    // exec; the handler is of no use past it.
    for (int sig : kStopSignals) signal(sig, SIG_DFL);
    return stop.got;
}

void ReleaseStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace records
