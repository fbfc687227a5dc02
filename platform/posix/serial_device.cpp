#include "platform/posix/serial_device.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often a wait looks at the carrier while nothing else happens.
constexpr int kWaitSliceMs = 100;

// Errors after which the device is gone until it is opened again.
bool IsLasting(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

bool HungUp(const SerialPort& port) {
    pollfd p{port.fd, 0, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Takes received bytes from the device itself (the look-ahead aside), and
// notes a ^C or ^K for function 10h.
uint16_t RawRead(SerialPort& port, uint8_t* data, uint16_t count) {
    uint16_t done = 0;
    while (done < count) {
        const ssize_t r = read(port.fd, data + done, count - done);
        if (r > 0) {
            done = static_cast<uint16_t>(done + r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // A terminal in non-blocking mode reads 0 only once it hung up.
        if ((r == 0 && port.isTerminal) || (r < 0 && IsLasting(errno))) port.failed = true;
        break;
    }
    if (port.breakCheck)
        for (uint16_t i = 0; i < done; ++i)
            if (data[i] == 0x03 || data[i] == 0x0B) port.breakSeen = true;
    return done;
}

void Sleep(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool DeviceOpen(SerialPort& port) {
    if (port.fd >= 0) {
        if (!port.failed && !HungUp(port)) return true;
        // The device went away under the open descriptor (the other side of
        // a pseudo-terminal closed, an adapter pulled, a hung-up line): only
        // a fresh open can tell whether it is back.
        DeviceClose(port);
    }
    const int fd = open(port.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    port.fd = fd;
    port.failed = false;
    port.lookAheadFull = false;
    port.breakSeen = false;
    port.transmitterOff = false;
    termios t{};
    port.isTerminal = tcgetattr(fd, &t) == 0;
    if (port.isTerminal) {
        // Bytes pass unchanged both ways: no echo, no line editing, no CR/LF
        // translation. The speed stays until function 00h sets one.
        const speed_t in = cfgetispeed(&t);
        const speed_t out = cfgetospeed(&t);
        cfmakeraw(&t);
        t.c_cflag |= CREAD;
        // The port must stay as the door leaves it: with HUPCL the last close
        // (05h, or the end of the process) would drop DTR and hang up.
        t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, in);
        cfsetospeed(&t, out);
        tcsetattr(fd, TCSANOW, &t);
    }
    int bits = 0;
    port.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
    DeviceSetDtr(port, true);
    return true;
}

void DeviceClose(SerialPort& port) {
    if (port.fd >= 0) close(port.fd);
    port.fd = -1;
    port.failed = false;
    port.lookAheadFull = false;
    port.watchdog = false;
}

bool DeviceCarrier(SerialPort& port) {
    if (port.fd < 0 || port.failed) return false;
    if (port.modemLines) {
        int bits = 0;
        if (ioctl(port.fd, TIOCMGET, &bits) != 0) return false;
        return (bits & TIOCM_CD) != 0;
    }
    return !HungUp(port);
}

bool DeviceDataWaiting(SerialPort& port) {
    if (port.lookAheadFull) return true;
    if (port.fd < 0 || port.failed) return false;
    int n = 0;
    if (ioctl(port.fd, FIONREAD, &n) == 0) return n > 0;
    pollfd p{port.fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0 && (p.revents & POLLHUP) == 0;
}

uint16_t DeviceStatus(SerialPort& port) {
    uint16_t status = kStatusAlwaysSet;
    if (DeviceDataWaiting(port)) status |= kStatusDataReady;
    if (port.fd < 0 || port.failed) return status;
    if (DeviceCarrier(port)) status |= kStatusCarrier;
    pollfd p{port.fd, POLLOUT, 0};
    const bool room =
        poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    if (room) status |= kStatusRoom;
    // Some devices (a pseudo-terminal) count 0 queued bytes even when full;
    // an output that has no room is never reported empty.
    int queued = 0;
    const bool empty = room && (ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued == 0);
    if (empty) status |= kStatusOutputEmpty;
    return status;
}

unsigned DeviceSpeedForCode(uint8_t rateCode) {
    static constexpr speed_t kSpeeds[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
    return kSpeeds[rateCode & 7];
}

void ApplyLineSettings(termios& t, uint8_t settings) {
    static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= kSizes[settings & 3];
    if (settings & 0x04) t.c_cflag |= CSTOPB;
    switch ((settings >> 3) & 3) {
    case 1: t.c_cflag |= PARENB | PARODD; break;  // odd
    case 3: t.c_cflag |= PARENB; break;           // even
    default: break;                               // 0 and 2: none
    }
    const speed_t speed = DeviceSpeedForCode(static_cast<uint8_t>(settings >> 5));
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

bool DeviceSetLine(SerialPort& port, uint8_t settings) {
    if (port.fd < 0 || !port.isTerminal) return false;
    termios t{};
    if (tcgetattr(port.fd, &t) != 0) return false;
    ApplyLineSettings(t, settings);
    return tcsetattr(port.fd, TCSANOW, &t) == 0;
}

WaitResult DeviceWaitReadable(SerialPort& port) {
    for (;;) {
        if (DeviceDataWaiting(port)) return WaitResult::Ready;
        if (port.fd < 0 || port.failed) return WaitResult::Failed;
        if (!DeviceCarrier(port)) return WaitResult::NoCarrier;
        pollfd p{port.fd, POLLIN, 0};
        const int r = poll(&p, 1, kWaitSliceMs);
        if (r < 0 && errno != EINTR) return WaitResult::Failed;
        // Readable with nothing counted: take the byte, or it is the end of
        // the input (a file or pipe), which no wait will change.
        if (r > 0 && (p.revents & POLLIN) && !DeviceDataWaiting(port)) {
            uint8_t byte = 0;
            if (!DevicePeek(port, byte)) return WaitResult::Failed;
        }
    }
}

WaitResult DeviceWaitWritable(SerialPort& port) {
    // Room is looked for before the carrier: a byte with room to go is sent
    // whatever the carrier, as on a line whose modem does not raise it; the
    // carrier only ends a wait for room.
    for (int slice = 0;; slice = kWaitSliceMs) {
        if (port.fd < 0 || port.failed) return WaitResult::Failed;
        pollfd p{port.fd, POLLOUT, 0};
        const int r = poll(&p, 1, slice);
        if (r < 0 && errno != EINTR) return WaitResult::Failed;
        if (r > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) return WaitResult::Ready;
        if (!DeviceCarrier(port)) return WaitResult::NoCarrier;
    }
}

uint16_t DeviceWrite(SerialPort& port, const uint8_t* data, uint16_t count) {
    if (port.fd < 0 || port.failed || count == 0) return 0;
    for (;;) {
        const ssize_t r = write(port.fd, data, count);
        if (r >= 0) return static_cast<uint16_t>(r);
        if (errno == EINTR) continue;
        if (IsLasting(errno)) port.failed = true;
        return 0;
    }
}

uint16_t DeviceRead(SerialPort& port, uint8_t* data, uint16_t count) {
    uint16_t done = 0;
    if (count > 0 && port.lookAheadFull) {
        data[done++] = port.lookAhead;
        port.lookAheadFull = false;
    }
    if (done < count && port.fd >= 0 && !port.failed)
        done = static_cast<uint16_t>(done + RawRead(port, data + done, static_cast<uint16_t>(count - done)));
    return done;
}

bool DevicePeek(SerialPort& port, uint8_t& byte) {
    if (!port.lookAheadFull && port.fd >= 0 && !port.failed)
        port.lookAheadFull = RawRead(port, &port.lookAhead, 1) == 1;
    if (port.lookAheadFull) byte = port.lookAhead;
    return port.lookAheadFull;
}

void DeviceDrain(SerialPort& port) {
    // tcdrain could wait for ever on a line held by flow control; the
    // queue is watched instead, so a lost carrier ends the wait.
    while (port.fd >= 0 && !port.failed && DeviceCarrier(port)) {
        int queued = 0;
        if (ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued == 0) return;
        Sleep(10);
    }
}

void DevicePurgeOutput(SerialPort& port) {
    if (port.fd >= 0 && port.isTerminal) tcflush(port.fd, TCOFLUSH);
}

void DevicePurgeInput(SerialPort& port) {
    port.lookAheadFull = false;
    if (port.fd >= 0 && port.isTerminal) tcflush(port.fd, TCIFLUSH);
}

bool DeviceSetDtr(SerialPort& port, bool raise) {
    if (port.fd < 0 || !port.modemLines) return false;
    int bits = TIOCM_DTR;
    return ioctl(port.fd, raise ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool DeviceSetFlowControl(SerialPort& port, uint8_t mask) {
    if (port.fd < 0 || !port.isTerminal) return false;
    termios t{};
    if (tcgetattr(port.fd, &t) != 0) return false;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (mask & 0x01) t.c_iflag |= IXON;
    if (mask & 0x02) t.c_cflag |= CRTSCTS;
    if (mask & 0x08) t.c_iflag |= IXOFF;
    return tcsetattr(port.fd, TCSANOW, &t) == 0;
}

void DeviceSetTransmitter(SerialPort& port, bool on) {
    port.transmitterOff = !on;
    if (port.fd >= 0 && port.isTerminal) tcflow(port.fd, on ? TCOON : TCOOFF);
}
