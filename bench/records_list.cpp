// applydoor-records list over a 1 GB applys.txt it generates in the build
// directory (deleted after): the time per MB and the peak memory, which
// must not grow with the file (8 MiB is the bound).
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string Block(int n) {
    const char* labels[] = {"Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"};
    const std::string handle = "caller" + std::to_string(n);
    const std::string answers[] = {handle,
                                   "Jos\x82 Nu\xA4"
                                   "ez",
                                   "555-0100",
                                   "El T\xA3nel BBS \xC9\xCD\xBB",
                                   "ninguno, \"antes\" varios",
                                   "programador",
                                   std::string(126, 'r'),
                                   "nada"};
    std::string b = std::string(55, '-') + "\r\n";
    for (int i = 0; i < 8; ++i) b += std::string(labels[i]) + "\r\n" + answers[i] + "\r\n";
    return b + "- End Of Apply Of: " + handle + " -\r\n";
}

// Runs list over `path` with its output thrown away; its peak RSS in KiB.
bool RunList(const std::string& path, double& seconds, long& peakKiB) {
    const std::string tool = std::string(APPLY_BUILD_DIR) + "/applydoor-records";
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(tool.c_str(), tool.c_str(), "list", "--log", "", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
    seconds = Now() - start;
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    const std::string path = std::string(APPLY_BUILD_DIR) + "/bench-applys.txt";
    bool ok = true;
    for (const long megabytes : {16L, 1024L}) {
        const long long size = static_cast<long long>(megabytes) << 20;
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) {
            perror(path.c_str());
            return 1;
        }
        long long written = 0;
        long blocks = 0;
        for (int n = 0; written < size; ++n, ++blocks) {
            const std::string b = Block(n);
            if (fwrite(b.data(), 1, b.size(), f) != b.size()) {
                perror(path.c_str());
                fclose(f);
                unlink(path.c_str());
                return 1;
            }
            written += static_cast<long long>(b.size());
        }
        fclose(f);
        double seconds = 0;
        long peak = 0;
        const bool ran = RunList(path, seconds, peak);
        unlink(path.c_str());
        if (!ran) {
            fprintf(stderr, "list failed on the %ld MB file\n", megabytes);
            return 1;
        }
        const double mb = static_cast<double>(written) / (1 << 20);
        printf("list, %.0f MB (%ld applications): %.2f s, %.2f ms per MB, peak RSS %ld KiB\n", mb, blocks, seconds,
               seconds * 1000 / mb, peak);
        if (peak >= 8 * 1024) {
            fprintf(stderr, "peak RSS %ld KiB is not under 8 MiB\n", peak);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
