// The launcher's run log: one line per run, with the time, the node, the
// caller, how long the run took, its exit code and how it ended, which the
// door writes to a pipe the launcher gives it (APPLY_REPORT_FD).
#pragma once

#include <stdint.h>
#include <time.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

#include <string>

namespace records {

struct RunLog {
    std::string dest;  // a file, "syslog", or empty: no log
    int node = 0;      // 0: not known yet
    std::string caller;
};

// "2026-12-22 08:50:01 node=4 caller="Ana Perez" duration=12s exit=0 ended=saved at=4096";
// the time is the local start time, exitCode < 0 is written as "?". `how` is
// the door's report as it gave it, " at=N" (where its block begins in
// applys.txt) included, so a saved run's line ends with it. `terminal`, when
// the door reported what the caller's terminal answered, comes after the
// duration: "duration=12s terminal=80x25,cp437,region exit=0".
std::string RunLogLine(time_t start, const RunLog& log, long seconds, int exitCode, const std::string& how,
                       const std::string& terminal = "");
// Appends the line to the log file (or gives it to syslog); complains when
// the file cannot be written.
void WriteRunLog(const RunLog& log, const std::string& line);
// "EXIT HOW" as the door reports it, after any "terminal=WHAT" lines (the
// last one's WHAT to `terminal`); false when no such end line came.
bool ParseRunReport(const std::string& text, int& exitCode, std::string& how, std::string* terminal = nullptr);

// The monotonic clock in milliseconds, and the whole seconds a run has
// lasted since `startedMs` on it: a run of a moment is 0 s whenever the
// wall clock's second turns.
int64_t MonotonicMs();
long RunSeconds(int64_t startedMs);

// Starts the process that waits for the door's report and writes the line,
// and sets APPLY_REPORT_FD to the pipe's write end, which the door inherits.
// Returns that descriptor, or -1 (and complains) when it cannot. For a
// launcher that runs the door as its child (the relay).
int StartRunLogger(const RunLog& log);

#ifndef _WIN32
// The logger of a launcher that becomes the door (exec). It is started
// while the launcher still has its records to write, and costs the door's
// start next to nothing: it shares the launcher's memory, copying none of
// it, and touches none of it until the exec leaves that memory to it. Like
// the relay's, it is no child of the door (a process between them starts
// it and ends at once).
//
// Starts it for the run `log` describes (its node, caller and destination
// as known now); false (complained) when it cannot.
bool StartExecLogger(const RunLog& log);
// Just before the exec: sets APPLY_REPORT_FD and gives the logger the run.
// Returns the report pipe's descriptor, or -1 when there is no logger
// (complained when one could not start). From here to the exec the
// launcher makes system calls only, allocating nothing: should it die on
// the way, the logger takes its memory as it stands.
int HandOverRunLog();
// The run ends without the door (refused, or the exec failed): the logger,
// if one was started, ends without a line, which the launcher writes.
void WithdrawRunLog();

// The exec logger's state, in the launcher's memory: what the logger is
// given, the launcher's own ends, and the stacks of the logger and of the
// process that starts it.
struct ExecLoggerState {
    // Set before the logger starts and never changed after: it reads them
    // while the launcher runs on.
    RunLog log;
    time_t started = 0;
    int64_t startedMs = 0;
    sigset_t mask{};  // the launcher's, for the logger
    // The door's report, and the launcher's word to the logger (close-on-exec:
    // it ends at the exec or at the launcher's end); the logger closes its
    // copies of the write ends.
    int reportRead = -1, reportWrite = -1;
    int wordRead = -1, wordWrite = -1;
    bool sharesMemory = false;  // else the logger is a copy (see StartExecLogger)
    // The launcher's: its ends of the two, and the process that starts the
    // logger until it is reaped.
    int reportFd = -1, wordFd = -1;
    pid_t detacher = -1;
    // The logger writes one line: a few kilobytes of stack, more in a
    // sanitizer build; untouched pages of these cost nothing.
    alignas(16) unsigned char detacherStack[16 * 1024];
    alignas(16) unsigned char loggerStack[256 * 1024];
};
extern ExecLoggerState execLogger;
#endif  // the Windows launcher waits for its door and writes the line itself

}  // namespace records
