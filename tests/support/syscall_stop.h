// Holds a child process at a chosen system call (ptrace), for tests that
// need something to happen at an exact point of a program's run: a hang-up
// while it writes its log, a kill between two of its writes.
//
//   SyscallStop stop;
//   ASSERT_TRUE(stop.Attach(session.pid()));
//   ASSERT_TRUE(stop.RunUntil([](const SyscallEvent& e) {
//       return e.entry && e.number == SYS_write && EndsWith(e.fdPath, "/applys.txt");
//   }));
//   session.CloseTerminal();  // the hang-up comes while the write is held
//   stop.Detach();            // the write goes on; the signal after it
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace testsupport {

struct SyscallEvent {
    bool entry = false;  // about to be made; false: just made
    long number = -1;    // SYS_write, SYS_fdatasync, ... (also at the exit)
    uint64_t args[6] = {};
    int64_t result = 0;  // at the exit: the return value (-errno on failure)
    // What the first argument names as a descriptor of the child's
    // (/proc/PID/fd/N), "" when it names none.
    std::string fdPath;
};

class SyscallStop {
public:
    SyscallStop() = default;
    ~SyscallStop();  // lets go of a child still held
    SyscallStop(const SyscallStop&) = delete;
    SyscallStop& operator=(const SyscallStop&) = delete;

    // Takes hold of `pid`, a running child of this process; false when the
    // system does not allow it (no ptrace under an emulator, for one).
    bool Attach(pid_t pid);
    // Lets the child run, system call by system call, until `match` holds
    // for one (at its entry or its exit); the child is held there. False
    // when the child ended or the time ran out first. Signals the child gets
    // meanwhile are passed on to it.
    bool RunUntil(const std::function<bool(const SyscallEvent&)>& match, int timeoutMs = 10000);
    // Each event the child went through since Attach, one line each
    // ("> write /tmp/x/applys.txt", "< write 402"), for failure messages.
    const std::string& Log() const { return log_; }
    // Lets go of the child, which runs on as if never held (a signal that
    // came meanwhile reaches it now).
    void Detach();
    // Ends the held child with SIGKILL; its status is left for the parent's
    // waitpid.
    void Kill();
    // Whether the child ended while held; the status was collected here.
    bool Ended() const { return ended_; }
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
    bool ended_ = false;
    int status_ = 0;
    SyscallEvent last_;  // the entry of the call in progress
    std::string log_;
};

// A name for a system call number, for messages ("write", "fdatasync").
std::string SyscallName(long number);

}  // namespace testsupport
