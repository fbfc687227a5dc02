// The interrupt trace's file and clock on POSIX.
#include <fcntl.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "platform/hosted_pc/serial_host.h"

// Without waiting, now or later: a named pipe that nobody reads, or whose
// reader stalls, costs trace lines, never the session.
int TraceFileOpen(const char* path) { return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0660); }

void TraceFileWrite(int fd, const char* text, size_t count) {
    while (count > 0) {
        const ssize_t w = write(fd, text, count);
        if (w <= 0) return;  // a full disk (or pipe) costs the trace, not the session
        text += w;
        count -= static_cast<size_t>(w);
    }
}

void TraceFileClose(int fd) { close(fd); }

int TraceTimeStamp(char* out, int size) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    return snprintf(out, static_cast<size_t>(size), "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(tv.tv_usec / 1000));
}
