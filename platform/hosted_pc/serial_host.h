// What the emulated serial services need from their host: the devices
// behind the FOSSIL ports, and the file and clock of the interrupt trace.
// The backend realises them (posix/serial_device.cpp, serial_trace_file.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/hosted_pc/serial.h"

// A device (real port, USB adapter, pseudo-terminal) is opened
// non-blocking, and its waits end on a lost carrier or a vanished device.
// Opens port.path (no controlling tty, non-blocking), makes a terminal raw
// with its speed kept and HUPCL cleared (closing it leaves DTR alone), finds
// out whether it has modem lines, raises DTR. Already open and working:
// true; open but failed or hung up: opened afresh. On failure errno is left
// from the failing call.
bool DeviceOpen(SerialPort& port);
void DeviceClose(SerialPort& port);

// Carrier: the carrier-detect line on a device with modem lines; on one
// without (a pseudo-terminal, a pipe), present while the other side has not
// hung up.
bool DeviceCarrier(SerialPort& port);

// The FOSSIL port status word (serial.h) as the device stands now.
uint16_t DeviceStatus(SerialPort& port);

// Line settings byte of function 00h: bits 7-5 rate, 4-3 parity, 2 stop
// bits, 1-0 data bits. False when the device refuses them.
bool DeviceSetLine(SerialPort& port, uint8_t settings);

// A wait for room ends on carrier loss only while there is no room.
enum class WaitResult : uint8_t { Ready, NoCarrier, Failed };
WaitResult DeviceWaitReadable(SerialPort& port);
WaitResult DeviceWaitWritable(SerialPort& port);

// Non-blocking transfers; the number of bytes moved (0 when none could be).
uint16_t DeviceWrite(SerialPort& port, const uint8_t* data, uint16_t count);
uint16_t DeviceRead(SerialPort& port, uint8_t* data, uint16_t count);
// The next received byte without taking it; false when none is waiting.
bool DevicePeek(SerialPort& port, uint8_t& byte);
bool DeviceDataWaiting(SerialPort& port);

// Waits until the output is on the line; ends early on carrier loss.
void DeviceDrain(SerialPort& port);
void DevicePurgeOutput(SerialPort& port);
void DevicePurgeInput(SerialPort& port);

// False where the device has no modem lines to set.
bool DeviceSetDtr(SerialPort& port, bool raise);
// Function 0Fh's mask: bit 0 XON/XOFF on transmit (IXON), bit 1 CTS/RTS
// (CRTSCTS), bit 3 XON/XOFF on receive (IXOFF).
bool DeviceSetFlowControl(SerialPort& port, uint8_t mask);
void DeviceSetTransmitter(SerialPort& port, bool on);

// The trace file: opened for appending (-1 when it cannot be), each line
// written whole, closed.
int TraceFileOpen(const char* path);
void TraceFileWrite(int fd, const char* text, size_t count);
void TraceFileClose(int fd);
// The local time of day as "HH:MM:SS.mmm " (with the blank); its length.
int TraceTimeStamp(char* out, int size);
