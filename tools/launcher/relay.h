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
    // The door unblocks SIGHUP and SIGTERM once it handles them (applydoor):
    // it starts with them blocked, so one passed on before then waits for
    // it. Else it starts with them unblocked.
    bool takesHeldSignals = false;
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
