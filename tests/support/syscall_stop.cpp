#include "syscall_stop.h"

#include <errno.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

std::string FdPath(pid_t pid, uint64_t fd) {
    if (fd > 65535) return "";
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/%d/fd/%d", static_cast<int>(pid), static_cast<int>(fd));
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

}  // namespace

std::string SyscallName(long number) {
    switch (number) {
    case SYS_read: return "read";
    case SYS_write: return "write";
    case SYS_close: return "close";
    case SYS_lseek: return "lseek";
    case SYS_fcntl: return "fcntl";
    case SYS_ftruncate: return "ftruncate";
    case SYS_fdatasync: return "fdatasync";
    case SYS_fsync: return "fsync";
    case SYS_fstat: return "fstat";
    case SYS_openat: return "openat";
    case SYS_exit_group: return "exit_group";
#ifdef SYS_newfstatat
    case SYS_newfstatat: return "newfstatat";
#endif
#ifdef SYS_prlimit64
    case SYS_prlimit64: return "prlimit64";
#endif
    default: return "#" + std::to_string(number);
    }
}

SyscallStop::~SyscallStop() {
    if (pid_ > 0 && !ended_) Detach();
}

bool SyscallStop::Attach(pid_t pid) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0) return false;
    pid_ = pid;
    // Stopped once, so that the system calls can be followed from here on.
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) return false;
    held_ = true;
    return true;
}

bool SyscallStop::RunUntil(const std::function<bool(const SyscallEvent&)>& match, int timeoutMs) {
    if (pid_ <= 0 || ended_) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int pass = 0;  // a signal to hand on at the resume
    for (;;) {
        if (held_) {
            if (ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) != 0)
                return false;
            held_ = false;
            pass = 0;
        }
        // Looked at without collecting it: an end is left for the parent's
        // own waitpid (the session that started the child).
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) return false;
        if (info.si_pid == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
            ended_ = true;
            status_ = info.si_status;
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, __WALL) != pid_) return false;
        held_ = true;
        if (!WIFSTOPPED(status)) continue;
        const int sig = WSTOPSIG(status);
        if (sig != (SIGTRAP | 0x80)) {
            // A group stop or the interrupt's stop passes; a signal on its
            // way to the child is handed on.
            if ((status >> 16) == 0) pass = sig;
            continue;
        }
        __ptrace_syscall_info si{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof si), &si) <= 0) return false;
        SyscallEvent e;
        if (si.op == PTRACE_SYSCALL_INFO_ENTRY) {
            e.entry = true;
            e.number = static_cast<long>(si.entry.nr);
            for (int i = 0; i < 6; ++i) e.args[i] = si.entry.args[i];
            e.fdPath = FdPath(pid_, e.args[0]);
            last_ = e;
            log_ += "> " + SyscallName(e.number) + " " + e.fdPath + "\n";
        } else if (si.op == PTRACE_SYSCALL_INFO_EXIT) {
            e = last_;
            e.entry = false;
            e.result = si.exit.rval;
            log_ += "< " + SyscallName(e.number) + " " + std::to_string(e.result) + "\n";
        } else {
            continue;
        }
        if (match(e)) return true;
    }
}

void SyscallStop::Detach() {
    if (pid_ <= 0 || ended_) return;
    if (!held_) {
        // Running: stopped first, as only a held child can be let go.
        ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr);
        int status = 0;
        waitpid(pid_, &status, __WALL);
    }
    ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    held_ = false;
    pid_ = -1;
}

void SyscallStop::Kill() {
    if (pid_ <= 0 || ended_) return;
    kill(pid_, SIGKILL);
    held_ = false;
    pid_ = -1;
}

}  // namespace testsupport
