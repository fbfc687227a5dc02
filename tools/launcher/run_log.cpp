#include "tools/launcher/run_log.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "tools/common/cli.h"

namespace records {

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long RunSeconds(int64_t startedMs) { return static_cast<long>((MonotonicMs() - startedMs) / 1000); }

namespace {

constexpr int kLoggerIgnores[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE};

// The logger: it outlives the door by the moment it takes to write the line.
// It lets go of the caller's terminal and leaves its session, so a hang-up
// or the BBS's signals for the door's group do not stop it first. It starts
// with those signals blocked (the door may end before the logger has run at
// all): it ignores them, and only then takes them.
[[noreturn]] void Logger(const RunLog& log, int readFd, time_t started, int64_t startedMs, const sigset_t& mask) {
    setsid();
    for (int sig : kLoggerIgnores) signal(sig, SIG_IGN);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        if (null > 2) close(null);
    }
    std::string report;
    char buf[256];
    for (;;) {
        const ssize_t n = read(readFd, buf, sizeof buf);
        if (n > 0) report.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    int code = -1;
    std::string how, terminal;
    if (!ParseRunReport(report, code, how, &terminal)) how = "no report (the door was killed)";
    WriteRunLog(log, RunLogLine(started, log, RunSeconds(startedMs), code, how, terminal));
    _exit(0);
}

}  // namespace

void WriteRunLog(const RunLog& log, const std::string& line) {
    if (log.dest.empty()) return;
    if (log.dest == "syslog") {
        openlog("applydoor-run", LOG_PID, LOG_USER);
        syslog(LOG_INFO, "%s", line.c_str());
        closelog();
        return;
    }
    // The lines name callers: a new log is the owner's and the group's (the
    // nodes may run as different users of the BBS's group, and each appends),
    // before the umask; an existing log keeps its mode.
    const int fd = open(log.dest.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
    const std::string text = line + "\n";
    // One write of an O_APPEND file: lines of nodes ending together do not mix.
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        Complain("cannot write the log " + log.dest + ": " + strerror(errno));
    if (fd >= 0) close(fd);
}

int StartRunLogger(const RunLog& log) {
    int fds[2];
    if (pipe(fds) != 0) {
        Complain(std::string("cannot make the report pipe: ") + strerror(errno));
        return -1;
    }
    const time_t started = time(nullptr);
    const int64_t startedMs = MonotonicMs();
    fflush(nullptr);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (int sig : kLoggerIgnores) sigaddset(&blocked, sig);
    sigprocmask(SIG_BLOCK, &blocked, &old);
    const pid_t pid = fork();
    if (pid != 0) sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        Complain(std::string("cannot start the logger: ") + strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // A grandchild: the logger is no child of the door or of a relay,
        // which wait for their own children only.
        close(fds[1]);
        if (fork() == 0) Logger(log, fds[0], started, startedMs, old);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (fds[1] < 3) {  // started with a standard descriptor closed: keep clear of them
        const int moved = fcntl(fds[1], F_DUPFD, 3);
        close(fds[1]);
        fds[1] = moved;
        if (moved < 0) return -1;
    }
    setenv("APPLY_REPORT_FD", std::to_string(fds[1]).c_str(), 1);
    return fds[1];
}

}  // namespace records
