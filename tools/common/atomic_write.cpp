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

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A writer killed before its rename leaves its temporary file; the next
// write of the same target clears such leftovers: those of `files[first]`
// and of the others in its directory, which one reading of it finds.
void RemoveLeftovers(const std::vector<PendingFile>& files, size_t first) {
    const std::string dir = DirOf(files[first].path);
    std::vector<std::string> prefixes;
    for (size_t i = first; i < files.size(); ++i)
        if (DirOf(files[i].path) == dir) prefixes.push_back("." + BaseOf(files[i].path) + ".");
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        for (const std::string& prefix : prefixes)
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
    for (size_t i = 0; i < files.size(); ++i) {
        const PendingFile& f = files[i];
        bool dirSeen = false;
        for (size_t j = 0; j < i && !dirSeen; ++j) dirSeen = DirOf(files[j].path) == DirOf(f.path);
        if (!dirSeen) RemoveLeftovers(files, i);
        std::string temp = DirOf(f.path) + "/." + BaseOf(f.path) + ".XXXXXX";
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
