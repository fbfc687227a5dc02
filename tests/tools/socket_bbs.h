// A stand-in for a BBS that gives doors a socket: loopback listeners, the
// launcher started with a descriptor of the test's passed on, and a pump
// that joins a caller's connection to the door's (a BBS's temporary server).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace toolstest {

using Env = std::vector<std::pair<std::string, std::string>>;

// A TCP socket listening on 127.0.0.1 at a free port.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return port_; }
    int Accept(int timeoutMs = 5000);  // the connection, or -1 when none came
    void Close();

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that the system chose and this holds: bound but not
// listening, so every connection to it is refused until Listen(), and no
// other program can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    bool Listen();                     // from now on connections are taken
    int Accept(int timeoutMs = 5000);  // the connection, or -1 when none came

private:
    int fd_ = -1;
    int port_ = 0;
};

// A connected loopback TCP pair: first the accepted end, then the client's.
std::pair<int, int> TcpPair();

// In a child: replaces it with argv[0] given PATH and `env` only (exit
// 127 when it cannot start).
[[noreturn]] void ExecAsBbs(const std::vector<std::string>& argv, const Env& env);

// The launcher (or any program) started as a BBS starts a door: default
// signal handling, an environment of PATH and `env` only, standard input
// from /dev/null, standard output and error to files, and `keepFd` open as
// descriptor `asFd`.
class Launched {
public:
    Launched(const std::vector<std::string>& argv, const Env& env, int keepFd = -1, int asFd = -1);
    ~Launched();  // kills the process group if still running
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;
    // The exit code, 128 + signal, or kTimedOut.
    int Wait(int timeoutMs = 5000);
    pid_t pid() const { return pid_; }
    std::string Err() const;
    std::vector<pid_t> Children() const;  // live processes whose parent it is

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::string outPath_, errPath_;
};

bool Alive(pid_t pid);  // a process that is not a zombie

// Reads from fd until `until` is found in what arrived (after `from`), the
// peer closes, or the time runs out; returns everything read.
std::string ReadUntil(int fd, std::string_view until, int timeoutMs = 5000);
// Reads until the peer closes or the time runs out.
std::string ReadToEnd(int fd, int timeoutMs = 5000);
void WriteAll(int fd, std::string_view bytes);

// Copies bytes both ways between two sockets until either side ends, then
// closes both; bounded by `timeoutMs`.
class Pump {
public:
    Pump(int a, int b, int timeoutMs = 60000);
    ~Pump();
    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace toolstest
