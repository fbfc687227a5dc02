// The POSIX side of one FOSSIL port: a serial device (real port, USB
// adapter, pseudo-terminal) opened non-blocking, with waits done by poll so
// that a lost carrier or a vanished device always ends them.
#pragma once

#include <stdint.h>
#include <termios.h>

#include "platform/posix/serial.h"

// Opens port.path (no controlling tty, non-blocking), makes a terminal raw
// with its speed kept and HUPCL cleared (closing it leaves DTR alone), finds
// out whether it has modem lines, raises DTR. Already open and working:
// true; open but failed or hung up: opened afresh. On failure errno is left
// from the failing call.
bool DeviceOpen(SerialPort& port);
void DeviceClose(SerialPort& port);

// Carrier: TIOCM_CD on a device with modem lines; on one without (a
// pseudo-terminal, a pipe) present while the other side has not hung up.
bool DeviceCarrier(SerialPort& port);

// The FOSSIL port status word (serial.h) as the device stands now.
uint16_t DeviceStatus(SerialPort& port);

// Line settings byte of function 00h: bits 7-5 rate, 4-3 parity, 2 stop
// bits, 1-0 data bits. False when the device refuses them.
bool DeviceSetLine(SerialPort& port, uint8_t settings);
// What DeviceSetLine changes in the device's termios.
void ApplyLineSettings(termios& t, uint8_t settings);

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

// termios speed constant for a rate code of function 00h (bits 7-5).
unsigned DeviceSpeedForCode(uint8_t rateCode);
