// A pseudo-terminal pair whose slave is FOSSIL port 1: the driver opens the
// slave by name, the test plays the other end on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/hosted/startup.h"
#include "platform/hosted_pc/serial.h"
#include "tests/support/session.h"

namespace fossil_test {

// Two seconds are plenty for a pseudo-terminal on the same machine.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 2000) {
    return testsupport::WaitUntil(done, timeoutMs);
}

class PtyPair {
public:
    PtyPair() {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        name_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0) close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& name() const { return name_; }

    void Write(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Collects what the driver sent until `count` bytes came or time ran out.
    std::string Read(size_t count, int timeoutMs = 2000) {
        std::string got;
        WaitUntil(
            [&] {
                char buf[256];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<size_t>(n));
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }

    // Bytes the driver's side has received but not read yet.
    int SlaveWaiting() const {
        int n = 0;
        ioctl(slave_, FIONREAD, &n);
        return n;
    }

    termios SlaveTermios() const {
        termios t{};
        EXPECT_EQ(tcgetattr(slave_, &t), 0);
        return t;
    }

    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// Runs the serial start-up with the given settings (an empty value unsets).
inline void StartSerial(const std::string& fossil, const std::string& trace = "") {
    if (fossil.empty()) unsetenv("APPLY_FOSSIL");
    else setenv("APPLY_FOSSIL", fossil.c_str(), 1);
    if (trace.empty()) unsetenv("APPLY_TRACE");
    else setenv("APPLY_TRACE", trace.c_str(), 1);
    SerialStartup();
}

}  // namespace fossil_test
