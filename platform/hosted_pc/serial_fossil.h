// The FOSSIL driver that answers interrupt 14h when APPLY_FOSSIL maps
// ports to devices. FossilHandle decodes the registers; the typed functions
// below do the work. Ports are 0-based, as DX carries them.
#pragma once

#include <stdint.h>

#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/serial.h"

// The mapped port with this 0-based number, or nullptr.
SerialPort* FossilPort(uint16_t number);

// 04h: opens the device; false when it cannot be opened.
bool FossilInit(SerialPort& port, bool counterGiven, FarPtr ctrlCCounter);
// 05h: closes the device; DTR is left as it is.
void FossilDeinit(SerialPort& port);
// 00h: the port status afterwards.
uint16_t FossilSetLine(SerialPort& port, uint8_t settings);
// 01h: waits for room, sends; the port status afterwards.
uint16_t FossilTransmit(SerialPort& port, uint8_t ch);
// 02h: waits for a byte: AH = 0, AL = the byte. Carrier loss or a failing
// device ends the wait with AX = 8000h (the timeout bit of the BIOS).
uint16_t FossilReceive(SerialPort& port);
uint16_t FossilStatus(SerialPort& port);                    // 03h
void FossilSetDtr(SerialPort& port, bool raise);            // 06h
void FossilDrain(SerialPort& port);                         // 08h
void FossilPurgeOutput(SerialPort& port);                   // 09h
void FossilPurgeInput(SerialPort& port);                    // 0Ah
bool FossilTransmitNoWait(SerialPort& port, uint8_t ch);    // 0Bh
uint16_t FossilPeek(SerialPort& port);                      // 0Ch: FFFFh when nothing waits
void FossilSetFlowControl(SerialPort& port, uint8_t mask);  // 0Fh
// 10h: bit 0 of flags turns ^C/^K checking on, bit 1 stops the transmitter.
// 1 when a ^C or ^K arrived since the last call, else 0.
uint16_t FossilBreakCheck(SerialPort& port, uint8_t flags);
void FossilSetWatchdog(SerialPort& port, bool on);                                   // 14h
uint16_t FossilReadBlock(SerialPort& port, uint8_t* buffer, uint16_t count);         // 18h
uint16_t FossilWriteBlock(SerialPort& port, const uint8_t* buffer, uint16_t count);  // 19h

// The local console functions; they need no port.
uint16_t FossilPeekKey();                             // 0Dh: FFFFh when no key waits
uint16_t FossilReadKey();                             // 0Eh
void FossilSetCursor(uint8_t column, uint8_t row);    // 11h, 0-based screen
void FossilGetCursor(uint8_t& column, uint8_t& row);  // 12h, 0-based screen
void FossilWriteChar(uint8_t ch);                     // 13h and 15h

// With the watchdog on, a lost carrier ends the process (exit code 255).
void FossilWatchdogCheck(SerialPort& port);

// The driver object installed on interrupt 14h. Calls for a port it has not
// mapped go to `next` (the BIOS serial services).
class FossilHandler final : public InterruptHandler {
public:
    void Handle(Registers& regs) override;
    InterruptHandler* next = nullptr;
};

extern FossilHandler fossilHandler;
