// The POSIX side of the hosted layer's needs (hosted/host.h) other than the
// terminal: standard error, the process id, the clock, the terminal's size
// and the run report's descriptor.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/hosted/host.h"

void HostWriteError(const char* text, int count) {
    [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, text, static_cast<size_t>(count));
}

long HostProcessId() { return static_cast<long>(getpid()); }

uint32_t HostNowMs() {
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

uint16_t HostTerminalRows() {
    const int fds[] = {STDOUT_FILENO, STDIN_FILENO};
    for (int fd : fds) {
        struct winsize ws = {};
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
    }
    return 0;
}

bool HostReportChannelOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

void HostReportChannelWrite(int fd, const char* text, int count) {
    for (int left = count; left > 0;) {
        const ssize_t w = write(fd, text, static_cast<size_t>(left));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        text += w;
        left -= static_cast<int>(w);
    }
    close(fd);
}
