// The launcher's start-up: the time from starting a program on a fresh
// pseudo-terminal to the form's first question on it, through applydoor-run
// (drop file read, records written, run logger started, door exec'd) and
// for the door started directly on the records the launcher wrote, with the
// environment and working directory the launcher gives it. The data
// directory is on tmpfs (/dev/shm, else TMPDIR when that is one), where the
// records' fsync costs next to nothing: what is left is the launcher's own
// work (without a tmpfs, the build directory's disk, and the figures say
// so). The two take turns, each run after the logger of the launcher's
// last has written its line. Prints the median of each, and their ratio.
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWarmUps = 3;
constexpr int kTrials = 301;
// The form's first question as the door draws it (form/form.cpp).
constexpr char kPrompt[] = "Handle:";

// The data directory, removed however the bench ends.
struct Scratch {
    std::string dir;
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
} scratch;

void Fail(const std::string& what) {
    fprintf(stderr, "bench_launcher_start: %s: %s\n", what.c_str(), errno != 0 ? strerror(errno) : "failed");
    exit(1);  // static destructors run: the scratch directory goes
}

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool OnTmpfs(const char* dir) {
    struct statfs fs;
    return statfs(dir, &fs) == 0 && fs.f_type == TMPFS_MAGIC && access(dir, W_OK) == 0;
}

// A directory on tmpfs for the data; empty when there is none.
std::string TmpfsBase() {
    if (OnTmpfs("/dev/shm")) return "/dev/shm";
    const char* tmp = getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0' && OnTmpfs(tmp)) return tmp;
    return "";
}

struct Program {
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;  // set over the bench's own
    std::string cwd;
};

// Starts `p` on a new 80x25 pseudo-terminal, answering its questions for
// the cursor's place as a terminal would, and returns the milliseconds
// until the prompt is on it; then hangs up, as a caller would, and waits
// for the program to end.
double TimeToPrompt(const Program& p) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int master;
    const double start = NowMs();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) Fail("forkpty");
    if (pid == 0) {
        if (!p.cwd.empty() && chdir(p.cwd.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : p.env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : p.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(p.path.c_str(), argv.data());
        _exit(127);
    }
    std::string seen;
    size_t answered = 0;
    char buf[4096];
    for (;;) {
        pollfd pfd = {master, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0) Fail("no prompt from " + p.path + " within 10 s; it wrote: " + seen);
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) Fail(p.path + " ended before its prompt; it wrote: " + seen);
        seen.append(buf, static_cast<size_t>(n));
        // The door asks where the cursor is; a terminal answers at once.
        for (size_t at; (at = seen.find("\x1b[6n", answered)) != std::string::npos;) {
            answered = at + 4;
            if (write(master, "\x1b[1;1R", 6) != 6) Fail("cannot answer " + p.path);
        }
        if (seen.find(kPrompt) != std::string::npos) break;
    }
    const double ms = NowMs() - start;
    close(master);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ms;
}

// The lines in the run log: one for each run of the launcher, written by
// its logger after the door has ended.
size_t LogLines(const std::string& log) {
    std::ifstream in(log);
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// After a run of the launcher, until its logger has written the run's line:
// the next run, of either program, does not share the machine with it.
void AwaitLogLine(const std::string& log, size_t lines) {
    const double until = NowMs() + 5000;
    while (LogLines(log) < lines) {
        if (NowMs() > until) Fail("no line in " + log + " for run " + std::to_string(lines));
        usleep(200);
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    // Only this bench's settings reach the programs.
    std::vector<std::string> own;
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "APPLY_", 6) == 0) own.emplace_back(*e, strcspn(*e, "="));
    for (const std::string& name : own) unsetenv(name.c_str());
    setenv("TERM", "xterm", 1);

    std::string base = TmpfsBase();
    const bool tmpfs = !base.empty();
    if (!tmpfs) base = APPLY_BUILD_DIR;
    std::string pattern = base + "/bench-launcher-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp in " + base);
    const std::string dir = pattern;
    scratch.dir = dir;
    const std::string build = APPLY_BUILD_DIR;
    std::ofstream(dir + "/applydoor.conf") << "dataDir=" << dir << "\nAPPLY_SCREEN=80x25\n";
    // A local caller on the launcher's standard streams, node 1.
    std::ofstream(dir + "/DOOR32.SYS")
        << "0\r\n0\r\n38400\r\nBench BBS\r\n1\r\nAna Perez\r\nanita\r\n20\r\n30\r\n1\r\n1\r\n";

    Program launcher{build + "/applydoor-run",
                     {"applydoor-run", dir + "/DOOR32.SYS"},
                     {{"APPLY_RUN_CONFIG", dir + "/applydoor.conf"}},
                     ""};
    // The door as the launcher starts it: in the data directory, on the
    // records in the node's directory, with the launcher's settings.
    Program door{build + "/applydoor",
                 {"applydoor", "1"},
                 {{"SYSTEM", dir + "/node1"},
                  {"APPLY_SCREEN", "80x25"},
                  {"APPLY_CHARSET", "auto:cp437"},
                  {"APPLY_IDLE_SECONDS", "300"},
                  {"APPLY_TIME_LIMIT", "on"}},
                 dir};

    // The first run of the launcher writes the records the door reads.
    const std::string log = dir + "/applydoor-run.log";
    size_t launches = 0;
    for (int i = 0; i < kWarmUps; ++i) {
        TimeToPrompt(launcher);
        AwaitLogLine(log, ++launches);
        TimeToPrompt(door);
    }
    std::vector<double> viaLauncher, direct;
    for (int i = 0; i < kTrials; ++i) {
        viaLauncher.push_back(TimeToPrompt(launcher));
        AwaitLogLine(log, ++launches);
        direct.push_back(TimeToPrompt(door));
    }
    const double l = Median(viaLauncher), d = Median(direct);
    printf("first prompt, data on %s (%s), median of %d runs each:\n",
           tmpfs ? "tmpfs" : "disk: no tmpfs, the records' fsync counts too", base.c_str(), kTrials);
    printf("  the door started directly:   %7.2f ms\n", d);
    printf("  through applydoor-run:       %7.2f ms (%.2f ms more)\n", l, l - d);
    printf("  ratio: %.2f (goal: at most 1.5)\n", l / d);
    // The machine's other work moves both figures: say how busy it was.
    double load[3];
    if (getloadavg(load, 3) == 3) printf("  load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
