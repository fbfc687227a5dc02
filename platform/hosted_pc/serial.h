// Interrupt 14h on the emulated PC: the BIOS serial services stand-in, the
// FOSSIL driver over the host's serial devices (serial_host.h), and the
// interrupt trace. All of the module's state lives in `serial`, one
// instance for the process.
#pragma once

#include <stdint.h>

#include "platform/runtime/intr.h"

// Port status word of the FOSSIL functions 00h, 01h and 03h.
constexpr uint16_t kStatusDataReady = 0x0100;    // AH bit 0: received data waiting
constexpr uint16_t kStatusOverrun = 0x0200;      // AH bit 1: input overrun
constexpr uint16_t kStatusRoom = 0x2000;         // AH bit 5: room in the output buffer
constexpr uint16_t kStatusOutputEmpty = 0x4000;  // AH bit 6: output buffer empty
constexpr uint16_t kStatusAlwaysSet = 0x0008;    // AL bit 3: set in every answer
constexpr uint16_t kStatusCarrier = 0x0080;      // AL bit 7: carrier detected

constexpr uint16_t kFossilSignature = 0x1954;    // AX after a successful 04h
constexpr uint8_t kFossilMaxFunction = 0x19;     // BL after 04h
constexpr uint8_t kFossilRevision = 5;           // BH after 04h
constexpr uint16_t kCtrlCCounterMagic = 0x4F50;  // BX of 04h: ES:CX names a counter

constexpr int kMaxFossilPorts = 8;
constexpr int kMaxDevicePath = 256;

// One mapped port of the FOSSIL driver and the device behind it.
struct SerialPort {
    bool mapped = false;
    uint16_t number = 0;  // 0-based FOSSIL port (the DX of the calls)
    char path[kMaxDevicePath] = {};
    int fd = -1;              // open between 04h and 05h
    bool isTerminal = false;  // termios works on it
    bool modemLines = false;  // TIOCMGET works: carrier from TIOCM_CD
    bool failed = false;      // a read or write failed for good
    // A tty cannot be read ahead, so 0Ch keeps the byte it looked at.
    bool lookAheadFull = false;
    uint8_t lookAhead = 0;
    bool breakCheck = false;      // 10h bit 0: watch received bytes for ^C/^K
    bool breakSeen = false;       // a ^C or ^K arrived since the last 10h
    bool transmitterOff = false;  // 10h bit 1
    bool watchdog = false;        // 14h: carrier loss ends the process
};

struct FossilDriverState {
    SerialPort ports[kMaxFossilPorts];
    // 04h with BX = 4F50h: the byte at ES:CX counts ^C keys seen locally.
    // Resolved at 04h: far address slots are reused later on.
    volatile uint8_t* ctrlCCounter = nullptr;
    // 0Dh reads a key ahead of 0Eh; it waits here until 0Eh takes it.
    bool keyPending = false;
    uint16_t pendingKey = 0;
};

struct SerialTraceState {
    int fd = -1;            // APPLY_TRACE file, appended to; -1 = off
    char remark[400] = {};  // added to the next interrupt's line
};

struct SerialState {
    bool fossilResident = false;  // APPLY_FOSSIL named at least one port
    FossilDriverState fossil;
    SerialTraceState trace;
};

extern SerialState serial;
