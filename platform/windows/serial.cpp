// The host side of the emulated serial services on Windows. The interrupt
// trace has its file and clock; serial devices are not opened yet (a
// FOSSIL port mapped to a COM port reports the open as unsupported, and
// the door goes on without the port, as it does when a device is missing).
#include <windows.h>

#include <errno.h>
#include <stdio.h>

#include "platform/hosted_pc/serial_host.h"

bool DeviceOpen(SerialPort&) {
    errno = ENOSYS;
    return false;
}
void DeviceClose(SerialPort& port) { port.fd = -1; }
bool DeviceCarrier(SerialPort&) { return false; }
uint16_t DeviceStatus(SerialPort&) { return 0; }
bool DeviceSetLine(SerialPort&, uint8_t) { return false; }
WaitResult DeviceWaitReadable(SerialPort&) { return WaitResult::Failed; }
WaitResult DeviceWaitWritable(SerialPort&) { return WaitResult::Failed; }
uint16_t DeviceWrite(SerialPort&, const uint8_t*, uint16_t) { return 0; }
uint16_t DeviceRead(SerialPort&, uint8_t*, uint16_t) { return 0; }
bool DevicePeek(SerialPort&, uint8_t&) { return false; }
bool DeviceDataWaiting(SerialPort&) { return false; }
void DeviceDrain(SerialPort&) {}
void DevicePurgeOutput(SerialPort&) {}
void DevicePurgeInput(SerialPort&) {}
bool DeviceSetDtr(SerialPort&, bool) { return false; }
bool DeviceSetFlowControl(SerialPort&, uint8_t) { return false; }
void DeviceSetTransmitter(SerialPort&, bool) {}

// The trace file's descriptor is an index into these handles.
namespace {
constexpr int kTraceFiles = 4;
struct TraceFiles {
    HANDLE open[kTraceFiles] = {};
};
TraceFiles traceFiles;
}  // namespace

int TraceFileOpen(const char* path) {
    for (int i = 0; i < kTraceFiles; ++i) {
        if (traceFiles.open[i] != nullptr) continue;
        const HANDLE h = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return -1;
        traceFiles.open[i] = h;
        return i;
    }
    return -1;
}

void TraceFileWrite(int fd, const char* text, size_t count) {
    if (fd < 0 || fd >= kTraceFiles || traceFiles.open[fd] == nullptr) return;
    DWORD written = 0;
    // A full disk costs the trace, not the session.
    WriteFile(traceFiles.open[fd], text, static_cast<DWORD>(count), &written, nullptr);
}

void TraceFileClose(int fd) {
    if (fd < 0 || fd >= kTraceFiles || traceFiles.open[fd] == nullptr) return;
    CloseHandle(traceFiles.open[fd]);
    traceFiles.open[fd] = nullptr;
}

int TraceTimeStamp(char* out, int size) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return snprintf(out, static_cast<size_t>(size), "%02d:%02d:%02d.%03d ", now.wHour, now.wMinute, now.wSecond,
                    now.wMilliseconds);
}
