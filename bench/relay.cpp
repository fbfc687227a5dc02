// The launcher's socket relay: what it adds to a key's round trip over a
// door on a pseudo-terminal alone, its CPU time per MB of door output, and
// its peak memory under a caller who reads nothing (a telnet negotiation
// flood, a door whose output piles up).
// The door is `cat` (each key comes straight back); the caller is this
// program on a loopback TCP connection made with --connect.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kKeys = 400;
constexpr size_t kOutputBytes = 32u << 20;

double NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

void Fail(const char* what) {
    perror(what);
    exit(1);
}

// Reads exactly n bytes, or fails after 10 seconds of silence.
void ReadExactly(int fd, size_t n) {
    static char buf[65536];
    while (n > 0) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) Fail("no answer");
        const ssize_t got = read(fd, buf, n < sizeof buf ? n : sizeof buf);
        if (got <= 0) Fail("read");
        n -= static_cast<size_t>(got);
    }
}

// Median microseconds for one byte out and the same byte back.
double RoundTrip(int fd) {
    std::vector<double> times;
    for (int i = 0; i < kKeys; ++i) {
        const char key = static_cast<char>('a' + i % 26);
        const double start = NowUs();
        if (write(fd, &key, 1) != 1) Fail("write");
        ReadExactly(fd, 1);
        times.push_back(NowUs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double PtyAlone() {
    int master;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) Fail("forkpty");
    if (pid == 0) {
        termios t;
        tcgetattr(0, &t);
        cfmakeraw(&t);
        tcsetattr(0, TCSANOW, &t);
        execlp("cat", "cat", nullptr);
        _exit(127);
    }
    usleep(100000);
    const double median = RoundTrip(master);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return median;
}

long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: state(3) ... utime(14) stime(15).
    std::string rest = line.substr(close + 2);
    long fields[13] = {};
    char state;
    if (sscanf(rest.c_str(), "%c %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", &state, &fields[0], &fields[1],
               &fields[2], &fields[3], &fields[4], &fields[5], &fields[6], &fields[7], &fields[8], &fields[9],
               &fields[10], &fields[11]) != 13)
        return -1;
    return fields[10] + fields[11];
}

// VmHWM or VmRSS of /proc/PID/status, kB.
long StatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return atol(line.c_str() + key.size());
    return -1;
}

struct Launch {
    pid_t pid;
    int sock;
};

// The launcher with --connect to a listener of ours, the door `script`.
Launch StartRelay(const std::string& dir, const std::string& script, bool telnet) {
    {
        std::ofstream(dir + "/door") << "#!/bin/sh\n" << script;
        chmod((dir + "/door").c_str(), 0755);
        std::ofstream(dir + "/applydoor.conf") << "APPLY_SCREEN=80x25\ndoor=" << dir << "/door\n";
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        Fail("listen");
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("APPLY_RUN_CONFIG", (dir + "/applydoor.conf").c_str(), 1);
        const std::string launcher = std::string(APPLY_BUILD_DIR) + "/applydoor-run";
        const std::string drop = dir + "/DOOR32.SYS";
        if (telnet)
            execl(launcher.c_str(), launcher.c_str(), "--connect", address.c_str(), "--telnet", drop.c_str(), nullptr);
        else execl(launcher.c_str(), launcher.c_str(), "--connect", address.c_str(), drop.c_str(), nullptr);
        _exit(127);
    }
    const int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) Fail("accept");
    close(listener);
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (telnet) ReadExactly(sock, 12);  // the launcher's offers
    return {pid, sock};
}

void Stop(const Launch& l) {
    close(l.sock);  // a hang-up: the launcher ends the door
    waitpid(l.pid, nullptr, 0);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/bench-relay-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
    const std::string dir = pattern;
    std::ofstream(dir + "/DOOR32.SYS") << "2\r\n0\r\n38400\r\nBench BBS\r\n1\r\nAna\r\nanita\r\n20\r\n30\r\n1\r\n1\r\n";

    // Door output as a door writes it: text lines, colour sequences, CP437
    // bytes; CR only before LF and no FFh, so its size on the wire is its size.
    {
        std::ofstream out(dir + "/output", std::ios::binary);
        unsigned seed = 15;
        std::string line;
        for (size_t written = 0; written < kOutputBytes; written += line.size()) {
            line = "\x1b[1;3" + std::to_string(seed % 8) + "m";
            while (line.size() < 78) {
                seed = seed * 1103515245 + 12345;
                const unsigned c = (seed >> 16) % 200;
                line += static_cast<char>(c < 95 ? 32 + c : 128 + c % 127);
            }
            line += "\r\n";
            out << line;
        }
    }
    struct stat st;
    stat((dir + "/output").c_str(), &st);
    const size_t outputBytes = static_cast<size_t>(st.st_size);

    const double alone = PtyAlone();
    printf("key round trip, door on a pty alone:   %8.1f us (median of %d)\n", alone, kKeys);
    for (bool telnet : {false, true}) {
        const char* mode = telnet ? "telnet" : "raw";
        Launch l = StartRelay(dir, "exec cat\n", telnet);
        const double relayed = RoundTrip(l.sock);
        Stop(l);
        printf("key round trip through the relay (%-6s): %8.1f us, added %6.1f us\n", mode, relayed, relayed - alone);

        l = StartRelay(dir, "head -c 1 >/dev/null\ncat " + dir + "/output\nexec sleep 60\n", telnet);
        const long before = CpuTicks(l.pid);
        const double start = NowUs();
        if (write(l.sock, "g", 1) != 1) Fail("write");
        ReadExactly(l.sock, outputBytes);
        const double took = NowUs() - start;
        const long after = CpuTicks(l.pid);
        Stop(l);
        const double mb = outputBytes / 1048576.0;
        const double cpuMs = (after - before) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        printf("relay CPU per MB of output (%-6s):      %8.2f ms (%.0f MB in %.0f ms wall, %.0f MB/s)\n", mode,
               cpuMs / mb, mb, took / 1000, mb / (took / 1e6));
    }
    // A caller who reads nothing: the relay's memory before and at its peak.
    {
        Launch l = StartRelay(dir, "exec cat >/dev/null\n", true);
        const long before = StatusKb(l.pid, "VmRSS");
        std::string flood;
        while (flood.size() < 65536) flood += "\xff\xfd\x63";  // IAC DO 99, an option the relay refuses
        fcntl(l.sock, F_SETFL, O_NONBLOCK);
        size_t sent = 0;
        double quietSince = NowUs();
        const double start = quietSince;
        while (sent < (64u << 20) && NowUs() - quietSince < 1e6) {
            const size_t at = sent % flood.size();  // a partial send goes on where it stopped
            const ssize_t n = send(l.sock, flood.data() + at, flood.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                quietSince = NowUs();
            } else {
                pollfd p = {l.sock, POLLOUT, 0};
                poll(&p, 1, 50);
            }
        }
        const double took = NowUs() - start;
        const long peak = StatusKb(l.pid, "VmHWM");
        Stop(l);
        printf("relay RSS, %.0f MB of IAC DO 99 unread:  %ld kB before, peak %ld kB (%.0f MB/s taken)\n",
               sent / 1048576.0, before, peak, sent / 1048576.0 / (took / 1e6));
    }
    {
        Launch l = StartRelay(dir, "exec yes 0123456789012345678901234567890123456789\n", false);
        const long before = StatusKb(l.pid, "VmRSS");
        usleep(2000000);  // the door's output piles up on the way to a caller who reads none of it
        const long peak = StatusKb(l.pid, "VmHWM");
        Stop(l);
        printf("relay RSS, door output unread for 2 s:  %ld kB at the start, peak %ld kB\n", before, peak);
    }
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) return 1;
    return 0;
}
