#include "tools/launcher/door_link.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "platform/hosted/screen_size.h"
#include "tools/common/cli.h"
#include "tools/launcher/stop_signals.h"

namespace records {
namespace {

constexpr int kRetryPauseMs = 100;
constexpr int kConnectRetryMs = 3000;  // the BBS's server may still be starting

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One attempt on one address, within `waitMs`.
int TryConnect(const addrinfo* ai, int waitMs, int& err) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            close(fd);
            return -1;
        }
        pollfd p = {fd, POLLOUT, 0};
        const int ready = poll(&p, 1, waitMs);
        socklen_t len = sizeof err;
        err = 0;
        if (ready <= 0) err = ready == 0 ? ETIMEDOUT : errno;
        else getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

HandleKind InspectHandle(int64_t handle) {
    if (handle < 0 || handle > INT_MAX) return HandleKind::Closed;
    struct stat st;
    if (fstat(static_cast<int>(handle), &st) != 0) return HandleKind::Closed;
    return S_ISSOCK(st.st_mode) ? HandleKind::Socket : HandleKind::NotSocket;
}

std::string DescribeHandle(int64_t handle) {
    struct stat st;
    if (handle < 0 || handle > INT_MAX || fstat(static_cast<int>(handle), &st) != 0) return "not open";
    if (isatty(static_cast<int>(handle))) return "a terminal";
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISDIR(st.st_mode)) return "a directory";
    return S_ISSOCK(st.st_mode) ? "a socket" : "not a socket";
}

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
    size_t colon;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        if (host.find(':') != std::string::npos) return false;  // IPv6 needs brackets
    }
    port = text.substr(colon + 1);
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    const long n = strtol(port.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535;
}

bool ConnectBack(const std::string& host, const std::string& port, int retryMs, int& fd, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int looked = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (looked != 0) {
        error = "cannot find " + host + ": " + gai_strerror(looked);
        return false;
    }
    const int64_t until = NowMs() + retryMs;
    int err = 0;
    for (;;) {
        if (StopSignal() != 0) break;  // the BBS ended the run meanwhile
        for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
            const int64_t left = until - NowMs();
            fd = TryConnect(ai, left > 1000 ? 1000 : left < 1 ? 1 : static_cast<int>(left), err);
            if (fd >= 0) {
                freeaddrinfo(list);
                return true;
            }
        }
        if (NowMs() + kRetryPauseMs > until) break;
        timespec pause = {0, kRetryPauseMs * 1000000L};
        nanosleep(&pause, nullptr);
    }
    freeaddrinfo(list);
    error = "nothing answers at " + host + ":" + port + " (" + strerror(err) + ", tried for " +
            std::to_string(retryMs / 1000) + " seconds)";
    return false;
}

void SetNoDelay(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool ChooseLink(const LinkRequest& request, const DropInfo& info, DoorLink& link, std::string& note) {
    const std::string relayed = "the door runs on a pseudo-terminal relayed to it";
    if (!request.connect.empty()) {
        std::string host, port, error;
        if (!SplitHostPort(request.connect, host, port) || !ConnectBack(host, port, kConnectRetryMs, link.fd, error)) {
            Complain("--connect: " + error);
            return false;
        }
        link.telnet = request.telnet;
        SetNoDelay(link.fd);
        note = "connected to " + request.connect + ": " + relayed + (link.telnet ? " (telnet)" : " (raw bytes)");
        return true;
    }
    const std::string stdio = "the door runs on standard input and output";
    if (info.commType != 2) {
        if (request.socket) {
            Complain(info.commType < 0 ? "--socket: needs a DOOR32.SYS drop file"
                                       : "--socket: needs comm type 2 (telnet) on DOOR32.SYS line 1, not " +
                                             std::to_string(info.commType));
            return false;
        }
        note = stdio;
        return true;
    }
    const std::string handle = "DOOR32.SYS handle " + std::to_string(info.commHandle);
    if (InspectHandle(info.commHandle) != HandleKind::Socket) {
        const std::string what = info.commHandle < 0 ? "none" : DescribeHandle(info.commHandle);
        if (request.socket) {
            Complain(handle + ": " + (what == "not open" || what == "none" ? what : what + ", not a socket") +
                     " (--socket: the BBS must leave the caller's socket open for the door)");
            return false;
        }
        note = handle + " is " + (what == "not open" || what == "none" ? what : "no socket") + ": " + stdio;
        return true;
    }
    link.fd = static_cast<int>(info.commHandle);
    link.telnet = true;
    link.inherited = true;
    SetNoDelay(link.fd);
    note = handle + " is a socket: " + relayed + " (telnet)";
    return true;
}

bool TraceNote(const std::string& text) {
    const char* trace = getenv("APPLY_TRACE");
    if (trace == nullptr || *trace == '\0') return false;
    // Neither the open nor the write waits: a named pipe that nobody reads
    // (or whose reader stalls) loses the note, and the door still starts.
    const int fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0660);
    if (fd < 0) return false;
    // The trace's note line: local time to the millisecond, "# ", the text.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d # ", local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(tv.tv_usec / 1000));
    const std::string line = stamp + Printable(text) + "\n";
    // A full disk costs the note, not the session.
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written;
}

bool DoorScreenSize(const char* setting, uint16_t& columns, uint16_t& rows) {
    if (ParseScreenSize(setting, columns, rows)) return true;
    columns = 80;  // a setting the door refuses, or none
    rows = 25;
    return false;
}

}  // namespace records
