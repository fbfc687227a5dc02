// A door on a pseudo-terminal of the launcher's own, relayed to the caller's
// socket: keys from the socket to the door as they come, the door's output
// to the socket as it comes, telnet spoken on the socket when asked.
//
// The relay ends with the door. When the socket ends first (or fails), or the
// launcher gets SIGHUP or SIGTERM, the door's process group gets that signal
// (SIGHUP for a lost caller), then SIGTERM after a second and SIGKILL after
// two if it is still there. The door's exit status becomes the launcher's.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace records {

struct DoorLink {
    int fd = -1;             // the caller's socket
    bool telnet = false;     // speak telnet on it
    bool inherited = false;  // the BBS's own descriptor (for the trace only:
                             // either way it is closed, never shut down)
};

struct DoorCommand {
    std::string path;               // the program
    std::vector<std::string> argv;  // its arguments, argv[0] first
    uint16_t columns = 80, rows = 25;
    // The rows are the caller's terminal's where it answers (relay.cpp asks
    // it before the door's pseudo-terminal is made); else `rows`.
    bool rowsFromCaller = false;
    // The door unblocks SIGHUP and SIGTERM once it handles them (applydoor):
    // it starts with them blocked, so one passed on before then waits for
    // it. Else it starts with them unblocked.
    bool takesHeldSignals = false;
};

// Takes one cursor-position report (ESC [ row ; column R) out of the
// caller's data bytes on their way to the door and passes the rest on in
// order. While it is armed the beginning of a possible report is held back
// until the bytes after it say (or it is released, Release); a report split
// across reads is taken whole.
class ReportCatch {
public:
    void Arm() { armed_ = true; }
    bool Armed() const { return armed_; }
    // The caller's data bytes: all but the report appended to `out`. True
    // when the report came in them (`row` then holds its row) and the catch
    // is disarmed.
    bool Feed(std::string_view in, std::string& out, uint16_t& row);
    // Bytes held back, if any, go on; disarmed when `disarm`.
    void Release(std::string& out, bool disarm);
    bool Holding() const { return !held_.empty(); }

private:
    bool armed_ = false;
    std::string held_;
    uint32_t numbers_[2] = {};
    int field_ = 0;
    int digits_ = 0;
};

// Starts the door on a new pseudo-terminal and relays until it ends. Returns
// its exit code; a door killed by a signal takes the launcher with the same
// signal. When the door cannot be started, complains and returns 1.
int RelayDoor(const DoorLink& link, const DoorCommand& command);

// The relay's one piece of process-wide state: the pipe its signal handler
// writes the signal number to, so the loop wakes for it.
struct RelaySignals {
    int readFd = -1;
    int writeFd = -1;
};
extern RelaySignals relaySignals;

}  // namespace records
