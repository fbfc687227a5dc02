#include "tools/common/atomic_write.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records {
namespace {

constexpr mode_t kRecordMode = 0660;

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A writer killed before its rename leaves its temporary file; the next
// write of the same target clears such leftovers.
void RemoveLeftovers(const std::string& dir, const std::string& base) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    const std::string prefix = "." + base + ".";
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
}

}  // namespace

bool WriteFilesAtomically(const std::vector<PendingFile>& files, std::string& error) {
    std::vector<std::string> temps;
    const auto fail = [&](const std::string& what, const std::string& path) {
        error = what + " " + path + ": " + strerror(errno);
        for (const std::string& t : temps) unlink(t.c_str());
        return false;
    };

    const mode_t mask = umask(0);
    umask(mask);
    for (const PendingFile& f : files) {
        const size_t slash = f.path.rfind('/');
        const std::string base = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
        RemoveLeftovers(DirOf(f.path), base);
        std::string temp = DirOf(f.path) + "/." + base + ".XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return fail("cannot create a file in", DirOf(f.path));
        temps.push_back(temp);
        // The door opens its records for reading and writing, as any node's
        // user of the BBS's group may; they name the caller, so no one else.
        const bool ok = fchmod(fd, kRecordMode & ~mask) == 0 && WriteAll(fd, f.data, f.size) && fsync(fd) == 0;
        const int saved = errno;
        if (close(fd) != 0 && ok) return fail("cannot write", f.path);
        errno = saved;
        if (!ok) return fail("cannot write", f.path);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
            temps.erase(temps.begin(), temps.begin() + static_cast<long>(i));
            return fail("cannot rename into", files[i].path);
        }
    }
    return true;
}

}  // namespace records
