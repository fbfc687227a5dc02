#include "tests/tools/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/session.h"

namespace toolstest {

std::string Tool() { return testsupport::BuildDir() + "/applydoor-records"; }
std::string Launcher() { return testsupport::BuildDir() + "/applydoor-run"; }

Result RunTool(const std::vector<std::string>& argv, const RunOptions& options) {
    char outName[] = "/tmp/tooltest-out-XXXXXX";
    char errName[] = "/tmp/tooltest-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        const int nul = open("/dev/null", O_RDONLY);
        dup2(nul, 0);
        for (const auto& [k, v] : options.env) {
            if (v.empty()) unsetenv(k.c_str());
            else setenv(k.c_str(), v.c_str(), 1);
        }
        for (const std::string& k : options.emptyEnv) setenv(k.c_str(), "", 1);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.fileSizeLimit >= 0) {
            rlimit lim{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        signal(SIGXFSZ, options.ignoreSigxfsz ? SIG_IGN : SIG_DFL);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(outFd);
    close(errFd);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = testsupport::ReadFile(outName);
    r.err = testsupport::ReadFile(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

int32_t Int32At(const std::string& rec, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(rec.at(offset + i));
    return static_cast<int32_t>(v);
}

double RealAt(const std::string& rec, size_t offset) {
    double d;
    memcpy(&d, rec.substr(offset, 8).data(), 8);
    return d;
}

std::string TextAt(const std::string& rec, size_t offset) {
    return rec.substr(offset + 1, static_cast<uint8_t>(rec.at(offset)));
}

}  // namespace toolstest
