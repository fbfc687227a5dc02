// CPU time of the door while a caller sits idle: applydoor with a 10-second
// idle limit on a pseudo-terminal, nothing typed, until the limit ends it.
// The key wait sleeps until a key, a signal or the next deadline, so the
// figure is the start-up and the end, not ten seconds of polling.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double Ms(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

}  // namespace

int main() {
    char dirTemplate[] = "/tmp/apply-bench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr) return 1;
    const std::string build = APPLY_BUILD_DIR;
    const std::string records = build + "/applydoor-records write " + dir + " 1 dropFileDir=" + dir +
                                " captureDir=" + dir +
                                " callerName=Idle timeAllowed=60m statusBarOn=1 localSession=1 >/dev/null";
    if (system(records.c_str()) != 0) return 1;

    const int seconds = 10;
    int master = -1;
    const double start = Now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir) != 0) _exit(127);
        setenv("SYSTEM", dir, 1);
        setenv("APPLY_IDLE_SECONDS", std::to_string(seconds).c_str(), 1);
        setenv("APPLY_TIME_LIMIT", "on", 1);
        unsetenv("APPLY_FOSSIL");
        unsetenv("APPLY_REPORT_FD");
        const std::string door = build + "/applydoor";
        execl(door.c_str(), "applydoor", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Answer the cursor query and drain the screen until the door ends.
    char buf[4096];
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            if (memmem(buf, static_cast<size_t>(n), "\x1b[6n", 4) != nullptr) {
                [[maybe_unused]] const ssize_t w = write(master, "\x1b[1;1R", 6);
            }
        }
        if (Now() - start > seconds + 10) break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = Now() - start;
    printf("idle wait of %d s (idle limit, time limit and status bar on)\n", seconds);
    printf("  wall %.2f s, exit %d\n", wall, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    printf("  CPU user %.1f ms, system %.1f ms, total %.1f ms (%.4f%% of one core)\n", Ms(usage.ru_utime),
           Ms(usage.ru_stime), Ms(usage.ru_utime) + Ms(usage.ru_stime),
           (Ms(usage.ru_utime) + Ms(usage.ru_stime)) / (wall * 10.0));
    printf("  context switches: %ld voluntary, %ld involuntary\n", usage.ru_nvcsw, usage.ru_nivcsw);
    const std::string clean = std::string("rm -rf ") + dir;
    return system(clean.c_str()) == 0 ? 0 : 1;
}
