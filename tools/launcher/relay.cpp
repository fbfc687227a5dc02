#include "tools/launcher/relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "tools/common/cli.h"
#include "tools/launcher/telnet.h"

namespace records {

RelaySignals relaySignals;

namespace {

constexpr size_t kChunk = 16384;                      // one read, from either side
constexpr size_t kHighWater = 65536;                  // queued for a side that is not reading: stop taking more
constexpr size_t kAnswersHighWater = 2 * kHighWater;  // towards the caller, with telnet answers on top
constexpr int64_t kTermAfterMs = 1000;                // after the first signal, SIGTERM
constexpr int64_t kKillAfterMs = 2000;                // and SIGKILL
constexpr int64_t kFlushMs = 2000;                    // the door's last output may take this long to leave
constexpr int64_t kFlushStallMs = 500;                // while the caller takes some of it every so often
// The caller's height, asked before the door starts: the cursor past the
// bottom right, its report, the cursor back; within the bound the door
// gives its own query.
constexpr char kRowsQuery[] = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u";
constexpr int64_t kAskMs = 150;
constexpr uint16_t kMostRows = 255;  // a larger answer says nothing (as to the door)
// A report that comes after the wait is taken out for this long; the start
// of one is held back at most kHoldMs for the rest (a lone Esc key waits
// that long then).
constexpr int64_t kLateReportMs = 5000;
constexpr int64_t kHoldMs = 100;

const int kRelayedSignals[] = {SIGHUP, SIGTERM, SIGCHLD};

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void OnSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (write(relaySignals.writeFd, &b, 1) < 0) {
        // the pipe is full: the loop has plenty to wake for already
    }
    errno = saved;
}

bool InstallSignals() {
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    relaySignals.readFd = p[0];
    relaySignals.writeFd = p[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kRelayedSignals) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed socket shows as EPIPE
    return true;
}

void BlockSignals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kRelayedSignals) sigaddset(&set, sig);
    sigprocmask(how, &set, nullptr);
}

// The pseudo-terminal: master for the relay (non-blocking), slave for the
// door, raw from the start so that keys typed before the door sets its own
// modes are neither echoed nor translated.
bool OpenPty(const DoorCommand& command, int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return false;
    }
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        return false;
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        t.c_cflag |= CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &t);
    }
    winsize ws{};
    ws.ws_col = command.columns;
    ws.ws_row = command.rows;
    ioctl(master, TIOCSWINSZ, &ws);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
}

// In the child: a session of its own with the slave as its controlling
// terminal and standard streams, default signal handling, then the door.
// For a door that takes them, SIGHUP and SIGTERM stay blocked: one the
// relay passes on before the door handles them waits for it.
// Tells the parent why exec failed through `report`.
[[noreturn]] void StartDoor(const DoorCommand& command, int slave, int sock, int report) {
    for (int sig : kRelayedSignals) signal(sig, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    setsid();
    sigset_t released;
    sigemptyset(&released);
    for (int sig : kRelayedSignals)
        if (sig == SIGCHLD || !command.takesHeldSignals) sigaddset(&released, sig);
    sigprocmask(SIG_UNBLOCK, &released, nullptr);
    ioctl(slave, TIOCSCTTY, 0);
    if (sock > STDERR_FILENO) close(sock);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) dup2(slave, fd);
    if (slave > STDERR_FILENO) close(slave);
    std::vector<char*> args;
    for (const std::string& a : command.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(command.path.c_str(), args.data());
    const int err = errno;
    if (write(report, &err, sizeof err) < 0) {
        // the parent then sees the door end with 127
    }
    _exit(127);
}

}  // namespace

bool ReportCatch::Feed(std::string_view in, std::string& out, uint16_t& row) {
    size_t i = 0;
    while (i < in.size()) {
        if (!armed_) {
            out.append(in.substr(i));
            return false;
        }
        const char b = in[i];
        const bool digit = b >= '0' && b <= '9';
        const size_t n = held_.size();
        bool fits = false;
        if (n == 0) fits = b == '\x1b';
        else if (n == 1) fits = b == '[';
        else
            fits = (digit && digits_ < 5) || (b == ';' && field_ == 0 && digits_ > 0) ||
                   (b == 'R' && field_ == 1 && digits_ > 0);
        if (!fits) {
            Release(out, false);
            // The byte may begin a report itself once the held ones are out.
            if (n == 0) {
                out += b;
                ++i;
            }
            continue;
        }
        held_ += b;
        ++i;
        if (digit) {
            numbers_[field_] = numbers_[field_] * 10 + static_cast<uint32_t>(b - '0');
            ++digits_;
        } else if (b == ';') {
            field_ = 1;
            digits_ = 0;
        } else if (b == 'R') {
            row = numbers_[0] > 0xFFFF ? 0 : static_cast<uint16_t>(numbers_[0]);
            held_.clear();
            Release(out, true);
            out.append(in.substr(i));
            return true;
        }
    }
    return false;
}

void ReportCatch::Release(std::string& out, bool disarm) {
    out += held_;
    held_.clear();
    numbers_[0] = numbers_[1] = 0;
    field_ = digits_ = 0;
    if (disarm) armed_ = false;
}

namespace {

class Relay {
public:
    explicit Relay(const DoorLink& link) : link_(link) {
        if (link_.telnet) telnet::Start(tn_, toSocket_);
    }

    // The caller's terminal asked for its height, before there is a door:
    // what the caller types meanwhile waits for it. Returns the rows, or 0
    // when no usable answer came within kAskMs; an answer that comes later
    // is taken out of the caller's bytes, so that the door's own query is
    // not answered with it, nor the door given it as keys.
    uint16_t AskRows() {
        if (link_.telnet) telnet::ToClient(tn_, kRowsQuery, toSocket_);
        else toSocket_ += kRowsQuery;
        catch_.Arm();
        const int64_t until = NowMs() + kAskMs;
        for (;;) {
            FlushSocket();
            const int64_t left = until - NowMs();
            if (left <= 0 || callerGone_) break;
            // As in the relay's loop: a caller who sends more than the
            // queues take waits.
            const bool room = toDoor_.size() < kHighWater && toSocket_.size() < kAnswersHighWater;
            pollfd p = {link_.fd, static_cast<short>((room ? POLLIN : 0) | (toSocket_.empty() ? 0 : POLLOUT)), 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            // A caller gone is left for the relay's loop to find again.
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && ReadCaller() == Got::Ended) break;
            if (!catch_.Armed()) break;
        }
        if (catch_.Armed()) lateUntil_ = NowMs() + kLateReportMs;
        NoteHolding();
        return answeredRows_ >= 1 && answeredRows_ <= kMostRows ? answeredRows_ : 0;
    }

    // The door is there: a caller gone while it was asked is its hang-up.
    void Attach(int master, pid_t door) {
        master_ = master;
        door_ = door;
        if (callerGone_) End(SIGHUP);
    }

    int Run() {
        FlushSocket();
        FlushDoor();
        while (!doorExited_) Step();
        Finish();
        return ExitCode();
    }

private:
    enum class Got { Some, Nothing, Ended };
    void Step() {
        pollfd fds[3] = {};
        fds[0] = {relaySignals.readFd, POLLIN, 0};
        fds[1] = {callerGone_ ? -1 : link_.fd, 0, 0};
        // What the caller sends fills both queues (telnet answers go back):
        // while either is full, the caller waits. The door's output alone
        // stops short of the second bound, so a caller whose screen is
        // behind can still type.
        if (toDoor_.size() < kHighWater && toSocket_.size() < kAnswersHighWater) fds[1].events |= POLLIN;
        if (!toSocket_.empty()) fds[1].events |= POLLOUT;
        fds[2] = {doorClosed_ ? -1 : master_, 0, 0};
        if (toSocket_.size() < kHighWater || callerGone_) fds[2].events |= POLLIN;
        if (!toDoor_.empty()) fds[2].events |= POLLOUT;

        if (poll(fds, 3, Timeout()) < 0) {
            Escalate();
            return;
        }
        EndCatch();
        if (fds[0].revents & POLLIN) Signals();
        // Once the door is gone, what the caller sends is the BBS's to read.
        if (doorExited_) return;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadSocket();
        if (fds[1].revents & POLLOUT) FlushSocket();
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadDoor();
        if (fds[2].revents & POLLOUT) FlushDoor();
        Escalate();
    }

    int Timeout() const {
        int64_t due = -1;
        if (endingSince_ >= 0 && escalation_ < 2) due = endingSince_ + (escalation_ == 0 ? kTermAfterMs : kKillAfterMs);
        if (catch_.Armed()) {
            const int64_t end = catch_.Holding() ? std::min(lateUntil_, heldSince_ + kHoldMs) : lateUntil_;
            if (due < 0 || end < due) due = end;
        }
        if (due < 0) return -1;
        const int64_t left = due - NowMs();
        return left < 0 ? 0 : static_cast<int>(left);
    }

    // The late report's watch over (its time is up), or bytes held back as
    // the start of one for long enough: they go on to the door.
    void EndCatch() {
        if (!catch_.Armed()) return;
        const int64_t now = NowMs();
        if (now >= lateUntil_) catch_.Release(toDoor_, true);
        else if (catch_.Holding() && now >= heldSince_ + kHoldMs) catch_.Release(toDoor_, false);
        else return;
        NoteHolding();
        FlushDoor();
    }

    void NoteHolding() {
        if (!catch_.Holding()) heldSince_ = -1;
        else if (heldSince_ < 0) heldSince_ = NowMs();
    }

    void Signals() {
        unsigned char sigs[64];
        const ssize_t n = read(relaySignals.readFd, sigs, sizeof sigs);
        for (ssize_t i = 0; i < n; ++i) {
            if (sigs[i] == SIGCHLD) Reap();
            else End(sigs[i]);
        }
    }

    void Reap() {
        int status = 0;
        if (!doorExited_ && waitpid(door_, &status, WNOHANG) == door_) {
            doorExited_ = true;
            status_ = status;
        }
    }

    // The door's process group; the door itself while it has not made its
    // session yet.
    void Kill(int sig) {
        if (door_ <= 0) return;  // no door yet: never a process group of -1 or 1
        if (kill(-door_, sig) != 0) kill(door_, sig);
    }

    // Passes `sig` to the door and starts the clock for SIGTERM and SIGKILL.
    // Before there is a door, Attach passes a caller gone on.
    void End(int sig) {
        if (doorExited_ || door_ <= 0) return;
        Kill(sig);
        if (endingSince_ < 0) endingSince_ = NowMs();
    }

    void Escalate() {
        if (endingSince_ < 0 || doorExited_ || escalation_ >= 2) return;
        const int64_t since = NowMs() - endingSince_;
        if (escalation_ == 0 && since >= kTermAfterMs) {
            Kill(SIGTERM);
            escalation_ = 1;
        }
        if (escalation_ == 1 && since >= kKillAfterMs) {
            Kill(SIGKILL);
            escalation_ = 2;
        }
    }

    void CallerGone() {
        if (callerGone_) return;
        callerGone_ = true;
        toSocket_.clear();
        toDoor_.clear();
        End(SIGHUP);
    }

    void ReadSocket() {
        const Got got = ReadCaller();
        if (got == Got::Ended) CallerGone();
        if (got != Got::Some) return;
        FlushDoor();
        FlushSocket();
    }

    // One read of the socket: the data for the door queued (a report being
    // caught taken out), telnet's answers for the caller.
    Got ReadCaller() {
        char buf[kChunk];
        const ssize_t n = recv(link_.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Got::Nothing;
        if (n <= 0) return Got::Ended;
        const std::string_view in(buf, static_cast<size_t>(n));
        if (!catch_.Armed()) {
            if (link_.telnet) telnet::FromClient(tn_, in, toDoor_, toSocket_);
            else toDoor_.append(in);
            return Got::Some;
        }
        std::string data;
        if (link_.telnet) telnet::FromClient(tn_, in, data, toSocket_);
        else data.assign(in);
        uint16_t row = 0;
        if (catch_.Feed(data, toDoor_, row) && answeredRows_ == 0 && lateUntil_ < 0) answeredRows_ = row;
        NoteHolding();
        return Got::Some;
    }

    // Returns whether anything was read.
    bool ReadDoor() {
        char buf[kChunk];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        if (n <= 0) {  // EIO: every descriptor of the slave is closed
            doorClosed_ = true;
            return false;
        }
        if (callerGone_) return true;  // read only so that the door is not held up
        if (link_.telnet) telnet::ToClient(tn_, std::string_view(buf, static_cast<size_t>(n)), toSocket_);
        else toSocket_.append(buf, static_cast<size_t>(n));
        FlushSocket();
        return true;
    }

    void FlushSocket() {
        while (!callerGone_ && !toSocket_.empty()) {
            const ssize_t n = send(link_.fd, toSocket_.data(), toSocket_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                toSocket_.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                CallerGone();  // EPIPE, ECONNRESET, ...
            }
        }
    }

    void FlushDoor() {
        while (master_ >= 0 && !doorClosed_ && !toDoor_.empty()) {
            const ssize_t n = write(master_, toDoor_.data(), toDoor_.size());
            if (n > 0) {
                toDoor_.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) toDoor_.clear();
                return;
            }
        }
    }

    // The door is gone: what it wrote last still goes to the caller, for a
    // bounded time, then the socket is closed. An inherited socket goes on
    // serving the BBS, so nothing else is said on it and it is not shut down.
    void Finish() {
        for (int i = 0; i < 1024 && !callerGone_ && !doorClosed_ && ReadDoor(); ++i) {
        }
        // A caller who takes none of it for kFlushStallMs takes no more.
        const int64_t until = NowMs() + kFlushMs;
        int64_t takenAt = NowMs();
        while (!callerGone_ && !toSocket_.empty()) {
            const int64_t now = NowMs();
            const int64_t left = std::min(until - now, takenAt + kFlushStallMs - now);
            if (left <= 0) break;
            pollfd p = {link_.fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            const size_t before = toSocket_.size();
            FlushSocket();
            if (toSocket_.size() != before) takenAt = NowMs();
        }
        close(link_.fd);
        close(master_);
    }

    int ExitCode() const {
        if (WIFEXITED(status_)) return WEXITSTATUS(status_);
        const int sig = WTERMSIG(status_);
        // The door died of a signal: so does the launcher, so the BBS sees
        // what it would have seen of the door itself.
        signal(sig, SIG_DFL);
        BlockSignals(SIG_UNBLOCK);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        return 128 + sig;
    }

    DoorLink link_;
    int master_ = -1;
    pid_t door_ = -1;
    telnet::State tn_;
    ReportCatch catch_;
    uint16_t answeredRows_ = 0;  // the row of the answer to AskRows in time
    int64_t lateUntil_ = -1;     // the answer did not come in time: caught until then
    int64_t heldSince_ = -1;     // the catch holds bytes back since then
    std::string toSocket_, toDoor_;
    bool callerGone_ = false;
    bool doorClosed_ = false;
    bool doorExited_ = false;
    int status_ = 0;
    int64_t endingSince_ = -1;
    int escalation_ = 0;  // 1: SIGTERM sent, 2: SIGKILL sent
};

}  // namespace

int RelayDoor(const DoorLink& link, const DoorCommand& given) {
    DoorCommand command = given;
    // Signals wait while the caller is asked: the door, once started, gets
    // what came meanwhile.
    int report[2];
    BlockSignals(SIG_BLOCK);
    if (pipe2(report, O_CLOEXEC) != 0 || !InstallSignals()) {
        Complain(std::string("cannot set up the relay: ") + strerror(errno));
        return kExitBadInput;
    }
    Relay relay(link);
    if (command.rowsFromCaller) {
        if (const uint16_t rows = relay.AskRows(); rows != 0) command.rows = rows;
    }
    int master = -1, slave = -1;
    if (!OpenPty(command, master, slave)) {
        Complain(std::string("cannot open a pseudo-terminal for the door: ") + strerror(errno));
        return kExitBadInput;
    }
    const pid_t door = fork();
    if (door == 0) StartDoor(command, slave, link.fd, report[1]);
    const int forkErrno = errno;
    close(slave);
    close(report[1]);
    BlockSignals(SIG_UNBLOCK);
    if (door < 0) {
        Complain(std::string("cannot start the door: ") + strerror(forkErrno));
        return kExitBadInput;
    }
    int execErrno = 0;
    ssize_t got;
    do got = read(report[0], &execErrno, sizeof execErrno);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execErrno)) {
        waitpid(door, nullptr, 0);
        Complain("cannot run " + command.path + ": " + strerror(execErrno));
        return kExitBadInput;
    }
    relay.Attach(master, door);
    return relay.Run();
}

}  // namespace records
