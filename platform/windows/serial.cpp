// The host side of the emulated serial services on Windows. A COM port is
// opened without overlapped I/O, with timeouts that make a read return at
// once with what has arrived; the waits look at the driver's queues and the
// modem lines in short slices, so that a lost carrier ends them. A device
// without modem lines (a null-modem cable without DCD, or under Wine a
// pseudo-terminal behind a COM name) has its carrier while the driver still
// answers for it.
#include "platform/windows/serial.h"

#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/hosted_pc/serial_host.h"

WindowsSerial windowsSerial;

namespace {

// How long a wait sleeps between looks at the device.
constexpr DWORD kWaitSliceMs = 10;

HANDLE Device(const SerialPort& port) {
    if (port.fd < 0 || port.fd >= kMaxFossilPorts) return nullptr;
    return static_cast<HANDLE>(windowsSerial.devices[port.fd]);
}

// The driver's queues; false when it no longer answers (the device is gone
// or, under Wine, the other side of a pseudo-terminal closed).
bool Queues(const SerialPort& port, COMSTAT& stat) {
    DWORD errors = 0;
    stat = COMSTAT{};
    return ClearCommError(Device(port), &errors, &stat) != 0;
}

// The device is gone: a COM port's driver no longer answers, or a pipe's
// other end closed.
bool HungUp(const SerialPort& port) {
    COMSTAT stat;
    if (port.isTerminal) return !Queues(port, stat);
    const HANDLE h = Device(port);
    return GetFileType(h) == FILE_TYPE_PIPE && !PeekNamedPipe(h, nullptr, 0, nullptr, nullptr, nullptr);
}

void SetErrnoFromWin32(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;  // another program has the port
    case ERROR_SHARING_VIOLATION: errno = EBUSY; break;
    default: errno = EIO; break;
    }
}

// Bytes as the door sees them: no XON/XOFF, no error or NUL replacement,
// no stop on a line error; speed, framing and hardware handshake as the
// port has them until function 00h or 0Fh changes them. DTR is raised.
bool MakeRaw(HANDLE h) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return false;
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    SetCommState(h, &dcb);
    SetupComm(h, kWindowsSerialQueueBytes, kWindowsSerialQueueBytes);
    // A read returns at once with the bytes already received, none at all
    // included; a write returns once its bytes are with the driver.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(h, &timeouts);
    return true;
}

// Takes received bytes from the device itself (the look-ahead aside), and
// notes a ^C or ^K for function 10h.
uint16_t RawRead(SerialPort& port, uint8_t* data, uint16_t count) {
    const HANDLE h = Device(port);
    DWORD want = count;
    if (!port.isTerminal) {
        // A pipe's read would wait for its writer: only what is there.
        DWORD avail = 0;
        if (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) && avail < want) want = avail;
        if (want == 0) return 0;
    }
    DWORD done = 0;
    if (!ReadFile(h, data, want, &done, nullptr)) {
        const DWORD e = GetLastError();
        if (e != ERROR_HANDLE_EOF) port.failed = true;
        done = 0;
    }
    if (port.breakCheck)
        for (DWORD i = 0; i < done; ++i)
            if (data[i] == 0x03 || data[i] == 0x0B) port.breakSeen = true;
    return static_cast<uint16_t>(done);
}

bool SetState(SerialPort& port, void (*change)(DCB&, uint8_t), uint8_t value) {
    const HANDLE h = Device(port);
    if (h == nullptr || !port.isTerminal) return false;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return false;
    change(dcb, value);
    return SetCommState(h, &dcb) != 0;
}

}  // namespace

bool SerialDeviceName(const char* path, char* out, uint32_t size) {
    const bool com = (path[0] | 0x20) == 'c' && (path[1] | 0x20) == 'o' && (path[2] | 0x20) == 'm' && path[3] >= '0' &&
                     path[3] <= '9' && strspn(path + 3, "0123456789") == strlen(path + 3);
    const int n = snprintf(out, size, "%s%s", com ? "\\\\.\\" : "", path);
    return n >= 0 && static_cast<uint32_t>(n) < size;
}

bool DeviceOpen(SerialPort& port) {
    if (port.fd >= 0) {
        if (!port.failed && !HungUp(port)) return true;
        // The device went away under the open handle (an adapter pulled, the
        // other side gone): only a fresh open can tell whether it is back.
        DeviceClose(port);
    }
    int slot = 0;
    while (slot < kMaxFossilPorts && windowsSerial.devices[slot] != nullptr) ++slot;
    char name[kMaxDevicePath + 8];
    if (slot == kMaxFossilPorts || !SerialDeviceName(port.path, name, sizeof name)) {
        errno = slot == kMaxFossilPorts ? EMFILE : ENAMETOOLONG;
        return false;
    }
    const HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFromWin32(GetLastError());
        return false;
    }
    windowsSerial.devices[slot] = h;
    port.fd = slot;
    port.failed = false;
    port.lookAheadFull = false;
    port.breakSeen = false;
    port.transmitterOff = false;
    port.isTerminal = MakeRaw(h);
    DWORD lines = 0;
    port.modemLines = port.isTerminal && GetCommModemStatus(h, &lines) != 0;
    DeviceSetDtr(port, true);
    return true;
}

void DeviceClose(SerialPort& port) {
    if (const HANDLE h = Device(port)) {
        CloseHandle(h);
        windowsSerial.devices[port.fd] = nullptr;
    }
    port.fd = -1;
    port.failed = false;
    port.lookAheadFull = false;
    port.watchdog = false;
}

bool DeviceCarrier(SerialPort& port) {
    const HANDLE h = Device(port);
    if (h == nullptr || port.failed) return false;
    if (port.modemLines) {
        DWORD lines = 0;
        return GetCommModemStatus(h, &lines) && (lines & MS_RLSD_ON) != 0;
    }
    return !HungUp(port);
}

bool DeviceDataWaiting(SerialPort& port) {
    if (port.lookAheadFull) return true;
    const HANDLE h = Device(port);
    if (h == nullptr || port.failed) return false;
    if (!port.isTerminal) {
        DWORD avail = 0;
        return PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) && avail > 0;
    }
    COMSTAT stat;
    return Queues(port, stat) && stat.cbInQue > 0;
}

uint16_t DeviceStatus(SerialPort& port) {
    uint16_t status = kStatusAlwaysSet;
    if (DeviceDataWaiting(port)) status |= kStatusDataReady;
    if (Device(port) == nullptr || port.failed) return status;
    if (DeviceCarrier(port)) status |= kStatusCarrier;
    COMSTAT stat = {};
    const bool answers = !port.isTerminal || Queues(port, stat);
    const uint32_t queued = port.isTerminal && answers ? stat.cbOutQue : 0;
    if (answers && queued < kWindowsSerialQueueBytes) status |= kStatusRoom;
    if (answers && queued == 0) status |= kStatusOutputEmpty;
    return status;
}

bool DeviceSetLine(SerialPort& port, uint8_t settings) {
    return SetState(
        port,
        [](DCB& dcb, uint8_t s) {
            static constexpr DWORD kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
            dcb.BaudRate = kRates[(s >> 5) & 7];
            dcb.ByteSize = static_cast<BYTE>(5 + (s & 3));
            // Two stop bits of 5-bit characters are one and a half, as on a UART.
            dcb.StopBits = (s & 0x04) == 0 ? ONESTOPBIT : dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
            switch ((s >> 3) & 3) {
            case 1: dcb.Parity = ODDPARITY; break;
            case 3: dcb.Parity = EVENPARITY; break;
            default: dcb.Parity = NOPARITY; break;  // 0 and 2: none
            }
            dcb.fParity = dcb.Parity != NOPARITY;
        },
        settings);
}

WaitResult DeviceWaitReadable(SerialPort& port) {
    for (;;) {
        if (DeviceDataWaiting(port)) return WaitResult::Ready;
        if (Device(port) == nullptr || port.failed) return WaitResult::Failed;
        if (!DeviceCarrier(port)) return WaitResult::NoCarrier;
        // A file has nothing counted as waiting: its next byte, or its end,
        // which no wait will change.
        if (!port.isTerminal && GetFileType(Device(port)) == FILE_TYPE_DISK) {
            uint8_t byte = 0;
            return DevicePeek(port, byte) ? WaitResult::Ready : WaitResult::Failed;
        }
        Sleep(kWaitSliceMs);
    }
}

WaitResult DeviceWaitWritable(SerialPort& port) {
    // Room is looked for before the carrier: a byte with room to go is sent
    // whatever the carrier; the carrier only ends a wait for room.
    for (;;) {
        if (Device(port) == nullptr || port.failed) return WaitResult::Failed;
        if (DeviceStatus(port) & kStatusRoom) return WaitResult::Ready;
        if (!DeviceCarrier(port)) return WaitResult::NoCarrier;
        Sleep(kWaitSliceMs);
    }
}

uint16_t DeviceWrite(SerialPort& port, const uint8_t* data, uint16_t count) {
    const HANDLE h = Device(port);
    if (h == nullptr || port.failed || count == 0) return 0;
    DWORD n = count;
    COMSTAT stat;
    if (port.isTerminal && Queues(port, stat)) {
        // No more than the queue has room for, so that the write returns
        // without waiting for the line.
        const DWORD room = stat.cbOutQue < kWindowsSerialQueueBytes ? kWindowsSerialQueueBytes - stat.cbOutQue : 0;
        if (n > room) n = room;
        if (n == 0) return 0;
    }
    DWORD written = 0;
    if (!WriteFile(h, data, n, &written, nullptr)) port.failed = true;
    return static_cast<uint16_t>(written);
}

uint16_t DeviceRead(SerialPort& port, uint8_t* data, uint16_t count) {
    uint16_t done = 0;
    if (count > 0 && port.lookAheadFull) {
        data[done++] = port.lookAhead;
        port.lookAheadFull = false;
    }
    if (done < count && Device(port) != nullptr && !port.failed)
        done = static_cast<uint16_t>(done + RawRead(port, data + done, static_cast<uint16_t>(count - done)));
    return done;
}

bool DevicePeek(SerialPort& port, uint8_t& byte) {
    if (!port.lookAheadFull && Device(port) != nullptr && !port.failed)
        port.lookAheadFull = RawRead(port, &port.lookAhead, 1) == 1;
    if (port.lookAheadFull) byte = port.lookAhead;
    return port.lookAheadFull;
}

void DeviceDrain(SerialPort& port) {
    // FlushFileBuffers could wait for ever on a line held by flow control;
    // the queue is watched instead, so a lost carrier ends the wait.
    while (Device(port) != nullptr && !port.failed && port.isTerminal && DeviceCarrier(port)) {
        COMSTAT stat;
        if (!Queues(port, stat) || stat.cbOutQue == 0) return;
        Sleep(kWaitSliceMs);
    }
}

void DevicePurgeOutput(SerialPort& port) {
    if (Device(port) != nullptr && port.isTerminal) PurgeComm(Device(port), PURGE_TXABORT | PURGE_TXCLEAR);
}

void DevicePurgeInput(SerialPort& port) {
    port.lookAheadFull = false;
    if (Device(port) != nullptr && port.isTerminal) PurgeComm(Device(port), PURGE_RXABORT | PURGE_RXCLEAR);
}

bool DeviceSetDtr(SerialPort& port, bool raise) {
    if (Device(port) == nullptr || !port.modemLines) return false;
    return EscapeCommFunction(Device(port), raise ? SETDTR : CLRDTR) != 0;
}

bool DeviceSetFlowControl(SerialPort& port, uint8_t mask) {
    return SetState(
        port,
        [](DCB& dcb, uint8_t m) {
            dcb.fOutX = (m & 0x01) != 0;
            dcb.fInX = (m & 0x08) != 0;
            dcb.fOutxCtsFlow = (m & 0x02) != 0;
            dcb.fRtsControl = (m & 0x02) != 0 ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        },
        mask);
}

void DeviceSetTransmitter(SerialPort& port, bool on) {
    port.transmitterOff = !on;
    // As though the other side had sent XOFF, or XON.
    if (Device(port) != nullptr && port.isTerminal) EscapeCommFunction(Device(port), on ? SETXON : SETXOFF);
}

// The trace file's descriptor is an index into windowsSerial.traceFiles.
int TraceFileOpen(const char* path) {
    for (int i = 0; i < kWindowsTraceFiles; ++i) {
        if (windowsSerial.traceFiles[i] != nullptr) continue;
        const HANDLE h = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return -1;
        windowsSerial.traceFiles[i] = h;
        return i;
    }
    return -1;
}

void TraceFileWrite(int fd, const char* text, size_t count) {
    if (fd < 0 || fd >= kWindowsTraceFiles || windowsSerial.traceFiles[fd] == nullptr) return;
    DWORD written = 0;
    // A full disk costs the trace, not the session.
    WriteFile(windowsSerial.traceFiles[fd], text, static_cast<DWORD>(count), &written, nullptr);
}

void TraceFileClose(int fd) {
    if (fd < 0 || fd >= kWindowsTraceFiles || windowsSerial.traceFiles[fd] == nullptr) return;
    CloseHandle(windowsSerial.traceFiles[fd]);
    windowsSerial.traceFiles[fd] = nullptr;
}

int TraceTimeStamp(char* out, int size) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return snprintf(out, static_cast<size_t>(size), "%02d:%02d:%02d.%03d ", now.wHour, now.wMinute, now.wSecond,
                    now.wMilliseconds);
}
