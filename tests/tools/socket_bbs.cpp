#include "tests/tools/socket_bbs.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/session.h"

namespace toolstest {
namespace {

long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// pid (comm) state ppid ...
bool StatOf(pid_t pid, char& state, pid_t& ppid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    int parent = 0;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return false;
    ppid = parent;
    return true;
}

}  // namespace

Listener::Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() { Close(); }

void Listener::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int Listener::Accept(int timeoutMs) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

RefusingPort::RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) close(fd_);
}

bool RefusingPort::Listen() { return listen(fd_, 4) == 0; }

int RefusingPort::Accept(int timeoutMs) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

std::pair<int, int> TcpPair() {
    Listener l;
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(l.port());
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot connect over loopback");
    const int server = l.Accept();
    if (server < 0) throw std::runtime_error("no loopback connection");
    return {server, client};
}

void ExecAsBbs(const std::vector<std::string>& argv, const Env& env) {
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

Launched::Launched(const std::vector<std::string>& argv, const Env& env, int keepFd, int asFd) {
    char outName[] = "/tmp/sockbbs-out-XXXXXX";
    char errName[] = "/tmp/sockbbs-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
    outPath_ = outName;
    errPath_ = errName;
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int nul = open("/dev/null", O_RDONLY);
        dup2(nul, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (keepFd >= 0) {
            if (keepFd == asFd) fcntl(asFd, F_SETFD, 0);
            else dup2(keepFd, asFd);  // dup2 leaves close-on-exec off
        }
        // Nothing else of the test's stays open.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != asFd || keepFd < 0) close(fd);
        ExecAsBbs(argv, env);
    }
    close(outFd);
    close(errFd);
}

Launched::~Launched() {
    if (!reaped_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

int Launched::Wait(int timeoutMs) {
    const long end = NowMs() + timeoutMs;
    while (!reaped_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (NowMs() > end) return testsupport::kTimedOut;
        usleep(2000);
    }
    return status_;
}

std::string Launched::Err() const { return testsupport::ReadFile(errPath_); }

std::vector<pid_t> Launched::Children() const {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = atoi(e->d_name);
        char state;
        pid_t ppid;
        if (pid > 0 && StatOf(pid, state, ppid) && ppid == pid_ && state != 'Z') out.push_back(pid);
    }
    closedir(proc);
    return out;
}

bool Alive(pid_t pid) {
    char state;
    pid_t ppid;
    return StatOf(pid, state, ppid) && state != 'Z';
}

std::string ReadUntil(int fd, std::string_view until, int timeoutMs) {
    std::string got;
    const long end = NowMs() + timeoutMs;
    while (until.empty() || got.find(until) == std::string::npos) {
        const long left = end - NowMs();
        if (left <= 0) break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string ReadToEnd(int fd, int timeoutMs) { return ReadUntil(fd, {}, timeoutMs); }

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

Pump::Pump(int a, int b, int timeoutMs) {
    thread_ = std::thread([this, a, b, timeoutMs] {
        const long end = NowMs() + timeoutMs;
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        while (!stop_ && NowMs() < end) {
            if (poll(fds, 2, 20) <= 0) continue;
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) ended = true;
                else if (send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) ended = true;
            }
            if (ended) break;
        }
        close(a);
        close(b);
    });
}

Pump::~Pump() {
    stop_ = true;
    thread_.join();
}

}  // namespace toolstest
