// The launcher's run log: one line per run, with the time, the node, the
// caller, how long the run took, its exit code and how it ended, which the
// door writes to a pipe the launcher gives it (APPLY_REPORT_FD).
#pragma once

#include <stdint.h>
#include <time.h>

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
// Returns that descriptor, or -1 (and complains) when it cannot.
int StartRunLogger(const RunLog& log);

}  // namespace records
