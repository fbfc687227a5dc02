#include "tools/launcher/run_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "tools/common/cli.h"

namespace records {

ExecLoggerState execLogger;

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long RunSeconds(int64_t startedMs) { return static_cast<long>((MonotonicMs() - startedMs) / 1000); }

namespace {

constexpr int kLoggerIgnores[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE};

// The logger: it outlives the door by the moment it takes to write the line.
// It lets go of the caller's terminal, in a session of its own (its caller
// has called setsid), so a hang-up or the BBS's signals for the door's group
// do not stop it first. It starts with those signals blocked (the door may
// end before the logger has run at all): it ignores them, and only then
// takes them. Returns once the line is written.
void Logger(const RunLog& log, int readFd, time_t started, int64_t startedMs, const sigset_t& mask) {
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
}

// The launcher's words to the exec logger; its exec (or end) says the rest.
constexpr char kDoorStarts = 'g';
constexpr char kWithdrawn = 'x';

// The exec logger, on its own stack. While the launcher runs, the memory is
// the launcher's: until the launcher's end of the word socket closes, this
// makes system calls only and writes nothing but its own stack.
int RunExecLogger(void*) {
    ExecLoggerState& s = execLogger;
    syscall(SYS_setsid);
    syscall(SYS_close, s.reportWrite);
    syscall(SYS_close, s.wordWrite);
    bool doorStarts = false;
    char word;
    while (syscall(SYS_read, s.wordRead, &word, 1) == 1) {
        if (word == kWithdrawn) return 0;
        doorStarts = word == kDoorStarts;
    }
    // Closed: the launcher is the door now (close-on-exec comes after the
    // exec has given it memory of its own), or it has ended. Either way
    // what it leaves is this process's alone.
    if (!doorStarts) return 0;  // it ended before the door: it logged the run
    close(s.wordRead);
    Logger(s.log, s.reportRead, s.started, s.startedMs, s.mask);
    return 0;
}

// Between the launcher and the exec logger, so that the logger is no child
// of the door: it starts the logger and ends. Returns 0, or the errno of a
// logger that could not start. Sharing the launcher's memory, it calls
// clone only (whose failure sets errno, the launcher's too: at worst a
// message of the launcher's names that cause).
int DetachExecLogger(void*) {
    ExecLoggerState& s = execLogger;
    if (s.sharesMemory)
        return clone(RunExecLogger, s.loggerStack + sizeof s.loggerStack, CLONE_VM | SIGCHLD, nullptr) < 0 ? errno : 0;
    // A copy of the launcher, which makes a copy in turn.
    const pid_t pid = fork();
    if (pid == 0) _exit(RunExecLogger(nullptr));
    return pid < 0 ? errno : 0;
}

// Closes the launcher's ends of the exec logger's descriptors.
void CloseExecLogger() {
    ExecLoggerState& s = execLogger;
    close(s.reportFd);
    close(s.wordFd);
    s.reportFd = s.wordFd = -1;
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
        if (fork() == 0) {
            setsid();
            Logger(log, fds[0], started, startedMs, old);
        }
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

bool StartExecLogger(const RunLog& log) {
    ExecLoggerState& s = execLogger;
    int report[2], word[2];
    if (pipe(report) != 0) {
        Complain(std::string("cannot make the report pipe: ") + strerror(errno));
        return false;
    }
    // A socket, not a pipe: a word to a logger that is gone is an error
    // returned (MSG_NOSIGNAL), not a SIGPIPE.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, word) != 0) {
        Complain(std::string("cannot start the logger: ") + strerror(errno));
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (report[1] < 3) {  // started with a standard descriptor closed: keep clear of them
        const int moved = fcntl(report[1], F_DUPFD, 3);
        close(report[1]);
        report[1] = moved;
        if (moved < 0) {
            close(report[0]);
            close(word[0]);
            close(word[1]);
            return false;
        }
    }
    s.log = log;
    s.started = time(nullptr);
    s.startedMs = MonotonicMs();
    s.reportRead = report[0];
    s.reportWrite = report[1];
    s.wordRead = word[0];
    s.wordWrite = word[1];
    fflush(nullptr);
    // The logger starts with every signal blocked: none can run a handler
    // of the launcher's in it.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &s.mask);
    s.sharesMemory = true;
    pid_t pid = clone(DetachExecLogger, s.detacherStack + sizeof s.detacherStack, CLONE_VM | SIGCHLD, nullptr);
    if (pid < 0 && errno == EINVAL) {
        // No process that shares memory without being a thread (qemu-user):
        // the logger is a copy, made by a copy.
        s.sharesMemory = false;
        pid = fork();
        if (pid == 0) _exit(DetachExecLogger(nullptr));
    }
    const int err = errno;
    sigprocmask(SIG_SETMASK, &s.mask, nullptr);
    close(report[0]);
    close(word[0]);
    s.reportFd = report[1];
    s.wordFd = word[1];
    if (pid < 0) {
        CloseExecLogger();
        Complain(std::string("cannot start the logger: ") + strerror(err));
        return false;
    }
    s.detacher = pid;
    return true;
}

int HandOverRunLog() {
    ExecLoggerState& s = execLogger;
    if (s.detacher < 0) return -1;
    int status = 0;
    while (waitpid(s.detacher, &status, 0) < 0 && errno == EINTR) {
    }
    s.detacher = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        CloseExecLogger();
        Complain(std::string("cannot start the logger: ") +
                 (WIFEXITED(status) ? strerror(WEXITSTATUS(status)) : strsignal(WTERMSIG(status))));
        return -1;
    }
    setenv("APPLY_REPORT_FD", std::to_string(s.reportFd).c_str(), 1);
    if (send(s.wordFd, &kDoorStarts, 1, MSG_NOSIGNAL) != 1) {
        CloseExecLogger();
        unsetenv("APPLY_REPORT_FD");
        Complain(std::string("cannot start the logger: ") + strerror(errno));
        return -1;
    }
    return s.reportFd;
}

void WithdrawRunLog() {
    ExecLoggerState& s = execLogger;
    if (s.wordFd >= 0) {
        [[maybe_unused]] const ssize_t n = send(s.wordFd, &kWithdrawn, 1, MSG_NOSIGNAL);
        CloseExecLogger();
    }
    if (s.detacher >= 0) {
        while (waitpid(s.detacher, nullptr, 0) < 0 && errno == EINTR) {
        }
        s.detacher = -1;
    }
}

}  // namespace records
