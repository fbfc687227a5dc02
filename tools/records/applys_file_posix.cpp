// applys.txt read on POSIX: the door's append lock lies past the file's
// end, so a read lock on the whole file waits for it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tools/records/applys_file.h"

namespace records {
namespace {

// How long the tail's second look waits for a door that holds the lock.
constexpr int kTailLockTries = 40;
constexpr long kTailLockPauseNs = 50L * 1000 * 1000;

}  // namespace

int OpenApplys(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) error = strerror(errno);
    return fd;
}

long ReadApplysAt(int file, char* buffer, size_t size, uint64_t at, std::string& error) {
    for (;;) {
        const ssize_t n = pread(file, buffer, size, static_cast<off_t>(at));
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        error = strerror(errno);
        return -1;
    }
}

bool ShareAppendLock(int file) {
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    for (int i = 0; i < kTailLockTries; ++i) {
        if (fcntl(file, F_SETLK, &lock) == 0) return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
        const timespec pause = {0, kTailLockPauseNs};
        nanosleep(&pause, nullptr);
    }
    return false;
}

void ReleaseAppendLock(int file) {
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    fcntl(file, F_SETLK, &lock);
}

void CloseApplys(int file) { close(file); }

}  // namespace records
