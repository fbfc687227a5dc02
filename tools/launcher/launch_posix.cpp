// The launcher's system on Linux (launch_os.h).
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/cli.h"
#include "tools/launcher/launch_os.h"
#include "tools/launcher/run.h"

namespace records::launch_os {

const char kOtherConfigFile[] = "a configuration file outside it,";

std::string Portable(const std::string& path) { return path; }
std::string Native(const std::string& path) { return path; }
bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string AnchorBase(const std::string& configDir) {
    if (!configDir.empty() && configDir[0] == '/') return configDir;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + configDir : configDir;
}

std::string DefaultConfig() { return DefaultRunConfig(); }

std::string DefaultDoor() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./applydoor";
    buf[n] = '\0';
    return DirName(buf) + "/applydoor";
}

// As a file stream reads it: a directory opens and reads as empty. (No
// stream: setting one up, the locale first, is a good part of the
// launcher's start.)
bool ReadConfigText(const std::string& path, std::string& text) {
    if (ReadFileText(path, text)) return true;
    if (errno != EISDIR) return false;
    text.clear();
    return true;
}

// errno is the failed open's.
bool ReadFailedAsMissing(const std::string&) { return errno == ENOENT; }

bool Missing(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The directory itself is tried first: it is there on every run but a
// node's first.
bool MakeDirs(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return true;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            Complain("cannot make directory " + partial + ": " + strerror(errno));
            return false;
        }
    }
    return true;
}

bool GetEnv(const char* name, std::string& value) {
    const char* own = getenv(name);
    if (own == nullptr) return false;
    value = own;
    return true;
}

void SetEnv(const char* name, const std::string& value, bool replace) { setenv(name, value.c_str(), replace ? 1 : 0); }

}  // namespace records::launch_os
