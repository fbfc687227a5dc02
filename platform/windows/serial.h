// The host side of the emulated serial services on Windows: the devices
// behind the FOSSIL ports (a COM port named as COMn, or any path Windows
// opens, "\\.\COM12" included) over Win32 serial handles, and the trace file
// with its clock. A port's descriptor (SerialPort::fd) is its slot in
// `devices`.
#pragma once

#include <stdint.h>

#include "platform/hosted_pc/serial.h"

// The output queue the driver is asked for; room is reported while fewer
// bytes than this wait in it.
constexpr uint32_t kWindowsSerialQueueBytes = 4096;
constexpr int kWindowsTraceFiles = 4;

struct WindowsSerial {
    void* devices[kMaxFossilPorts] = {};  // HANDLE, null when free
    void* traceFiles[kWindowsTraceFiles] = {};
};
extern WindowsSerial windowsSerial;

// The name CreateFile opens for a port's path: COMn (any case, n a number)
// as the device path \\.\COMn, which every COM port has (COM10 and above
// have no other); anything else as it is. False when it does not fit.
bool SerialDeviceName(const char* path, char* out, uint32_t size);
