// One append to applys.txt: what an application costs with the data sync
// that makes it "saved", on a real disk and on tmpfs, and the sync's part of
// it; time and bytes read for a small and a huge (sparse) log, which must
// cost the same; then the peak memory and the stripped size of applylocal.
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "form/application.h"

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Bytes this process has read so far, as the kernel counts them.
long long BytesRead() {
    FILE* f = fopen("/proc/self/io", "r");
    if (f == nullptr) return -1;
    char line[128];
    long long value = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "rchar: %lld", &value) == 1) break;
    fclose(f);
    return value;
}

Application Answers() {
    Application a;
    a.handle.Set("Bench");
    a.nombre.Set("Benchmark Run");
    a.tel.Set("555-0000");
    a.board.Set("Test Board");
    a.grupos.Set("none");
    a.oficio.Set("timer");
    a.razones.Set("to measure one append to the application log");
    a.otros.Set("");
    return a;
}

struct Figures {
    double microseconds;
    double bytesRead;
};

// Appends `rounds` times to a file of `size` bytes, cutting it back to that
// size after each append so every round sees the same file.
Figures Measure(off_t size, int rounds) {
    int fd = open("applys.txt", O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        perror("applys.txt");
        exit(1);
    }
    if (size > 0 && pwrite(fd, "\r\n", 2, size - 2) != 2) exit(1);
    const Application a = Answers();
    double total = 0;
    long long readTotal = 0;
    for (int i = 0; i < rounds; ++i) {
        // Reading the kernel's count reads bytes too: the first pair of
        // calls measures that overhead, which is taken off the append's.
        const long long r0 = BytesRead();
        const long long r1 = BytesRead();
        const double t0 = Now();
        AppendApplication(a);
        total += Now() - t0;
        readTotal += (BytesRead() - r1) - (r1 - r0);
        if (ftruncate(fd, size) != 0) exit(1);
    }
    close(fd);
    unlink("applys.txt");
    return {total / rounds * 1e6, static_cast<double>(readTotal) / rounds};
}

// Runs applylocal on a pseudo-terminal, answers every question with Enter,
// and returns its peak resident set in KiB.
long PeakRss(const std::string& program, const std::string& dir) {
    int master = -1;
    struct winsize ws = {25, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    struct rusage usage = {};
    const double deadline = Now() + 10;
    std::string out;
    int answered = 0;
    while (Now() < deadline) {
        char buf[4096];
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        timeval tv = {0, 50000};
        if (select(master + 1, &set, nullptr, nullptr, &tv) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, n);
            // A cursor-position query gets an answer, as a terminal would.
            size_t q;
            while ((q = out.find("\x1b[6n")) != std::string::npos) {
                out.erase(q, 4);
                if (write(master, "\x1b[1;1R", 6) < 0) break;
            }
        }
        // Answer each question with Enter once its prompt is on screen.
        static const char* const kPrompts[] = {
            "Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};
        while (answered < 8 && out.find(kPrompts[answered]) != std::string::npos) {
            if (write(master, "\r", 1) < 0) break;
            ++answered;
        }
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            close(master);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
        }
    }
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    close(master);
    return -1;
}

// The block one application adds, as AppendApplication writes it.
std::string BlockOf(const Application& a) {
    auto s = [](const PString& p) { return std::string(reinterpret_cast<const char*>(p.Data()), p.Length()); };
    std::string b = std::string(55, '-') + "\r\n";
    const std::pair<const char*, const PString*> lines[] = {
        {"Handle:", &a.handle}, {"Nombre:", &a.nombre}, {"Tel:", &a.tel},         {"Board:", &a.board},
        {"Grupos:", &a.grupos}, {"Oficio:", &a.oficio}, {"Razones:", &a.razones}, {"Otros:", &a.otros},
    };
    for (const auto& [label, answer] : lines) b += std::string(label) + "\r\n" + s(*answer) + "\r\n";
    return b + "- End Of Apply Of: " + s(a.handle) + " -\r\n";
}

// Microseconds per round of the block's bare write to a growing file, with
// and without a data sync after it.
double BareWrite(const std::string& block, bool sync, int rounds) {
    const int fd = open("bare.txt", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) exit(1);
    const double t0 = Now();
    for (int i = 0; i < rounds; ++i) {
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) exit(1);
        if (sync && fdatasync(fd) != 0) exit(1);
    }
    const double us = (Now() - t0) / rounds * 1e6;
    close(fd);
    unlink("bare.txt");
    return us;
}

const char* FileSystemName(const char* dir) {
    struct statfs fs;
    if (statfs(dir, &fs) != 0) return "?";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    case 0x6969: return "nfs";
    default: return "another file system";
    }
}

// The door's whole append, sync and all, in a directory under `parent`, and
// the bare write with and without the sync beside it.
void SyncCost(const char* what, const std::string& parent, int rounds) {
    std::string dir = parent + "/bench_append_XXXXXX";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
        printf("append on %s (%s): cannot use the directory\n", what, parent.c_str());
        return;
    }
    const Application a = Answers();
    const double t0 = Now();
    for (int i = 0; i < rounds; ++i) AppendApplication(a);
    const double append = (Now() - t0) / rounds * 1e6;
    unlink("applys.txt");
    const std::string block = BlockOf(a);
    const double bare = BareWrite(block, false, rounds), synced = BareWrite(block, true, rounds);
    printf("append on %s (%s, %s): %8.1f us per application; the block's write %.1f us, with its data sync %.1f us\n",
           what, FileSystemName(dir.c_str()), parent.c_str(), append, bare, synced);
    if (chdir(cwd) != 0) exit(1);
    rmdir(dir.c_str());
}

long StrippedSize(const std::string& program) {
    const std::string copy = "/tmp/bench_append_stripped";
    const std::string cmd = "cp '" + program + "' " + copy + " && strip " + copy;
    if (system(cmd.c_str()) != 0) return -1;
    struct stat st;
    const long size = stat(copy.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    unlink(copy.c_str());
    return size;
}

}  // namespace

int main() {
    // A real disk: the build tree's (APPLY_BENCH_DISK names another), and
    // tmpfs: /dev/shm.
    const char* disk = getenv("APPLY_BENCH_DISK");
    SyncCost("disk", disk != nullptr && *disk != '\0' ? disk : APPLY_BUILD_DIR, 200);
    SyncCost("tmpfs", "/dev/shm", 200);

    char dir[] = "/tmp/bench_append_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 1;
    const int rounds = 200;
    const Figures small = Measure(1024, rounds);
    const Figures huge = Measure(off_t{1} << 30, rounds);
    printf("append to 1 KB applys.txt: %8.1f us, %6.0f bytes read\n", small.microseconds, small.bytesRead);
    printf("append to 1 GB applys.txt: %8.1f us, %6.0f bytes read (sparse)\n", huge.microseconds, huge.bytesRead);
    printf("ratio 1 GB / 1 KB: time %.2f, bytes read %.2f\n", huge.microseconds / small.microseconds,
           small.bytesRead > 0 ? huge.bytesRead / small.bytesRead : 0.0);

    const std::string program = std::string(APPLY_BUILD_DIR) + "/applylocal";
    printf("applylocal peak RSS: %ld KiB\n", PeakRss(program, dir));
    printf("applylocal stripped size: %ld bytes\n", StrippedSize(program));
    unlink((std::string(dir) + "/applys.txt").c_str());
    rmdir(dir);
    return 0;
}
