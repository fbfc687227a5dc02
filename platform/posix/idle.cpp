// The idle moment of a key wait with more than one source: until the
// terminal or an open serial device has input, the process is woken, or a
// timer tick's time has passed.
#include <poll.h>
#include <unistd.h>

#include "platform/hosted_pc/serial.h"
#include "platform/posix/process_posix.h"
#include "platform/runtime/console_backend.h"

void PlatformIdleSlice() {
    constexpr int kTickMs = 55;
    struct pollfd fds[2 + kMaxFossilPorts];
    int n = 0;
    fds[n++] = {STDIN_FILENO, POLLIN, 0};
    if (ProcessWakeFd() >= 0) fds[n++] = {ProcessWakeFd(), POLLIN, 0};
    for (const SerialPort& port : serial.fossil.ports)
        if (port.fd >= 0) fds[n++] = {port.fd, POLLIN, 0};
    poll(fds, static_cast<nfds_t>(n), kTickMs);
}
