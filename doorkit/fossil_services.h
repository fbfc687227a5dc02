// One thin routine per FOSSIL service beyond start-up. Each loads the
// registers, issues interrupt 14h and decodes the answer where it has one.
// Port arguments are 1-based; the routines without one use fossilState.portIndex.
// DX always carries the whole 0-based port: DH = 0, DL = the port.
#pragma once

#include <stdint.h>

#include "platform/runtime/intr.h"

// Port status word bits (function 03h).
constexpr uint16_t kFossilDataWaiting = 0x0100;
constexpr uint16_t kFossilCarrier = 0x0080;

void DeinitFossil(uint8_t port);           // 05h; fossilState.portIndex := FFh afterwards
void SendChar(uint8_t ch);                 // 01h
uint8_t ReceiveChar();                     // 02h: AL of the answer
bool CharWaiting();                        // 03h: status bit 0100h
bool CarrierDetected();                    // 03h: status bit 0080h
void SetDtr(uint8_t port, uint8_t state);  // 06h: 1 raise, 0 lower
// With the carrier detected: DTR down, about half a second, DTR up.
void HangUp();
void FlushOutput(uint8_t port);                           // 08h
void PurgeOutput(uint8_t port);                           // 09h
void PurgeInput(uint8_t port);                            // 0Ah
bool SendCharNoWait(uint8_t ch);                          // 0Bh: AL of the answer
uint16_t PeekChar();                                      // 0Ch: FFFFh when nothing waits
uint16_t PeekKey();                                       // 0Dh: FFFFh when no key waits
uint16_t WaitKey();                                       // 0Eh
void SetFlowControl(uint8_t mask);                        // 0Fh
void SetBreakCheck(uint8_t port, uint8_t flags);          // 10h
void StopTransmitter(uint8_t port);                       // 10h, AL = 02h
void SetFossilCursor(uint8_t column, uint8_t row);        // 11h, 1-based
void GetFossilCursor(uint8_t& column, uint8_t& row);      // 12h, 1-based
uint8_t FossilCursorColumn();                             // 12h
uint8_t FossilCursorRow();                                // 12h
void AnsiWriteChar(uint8_t ch);                           // 13h
void SetWatchdog(uint8_t state);                          // 14h: 1 on, 0 off
void BiosWriteChar(uint8_t ch);                           // 15h
uint8_t AddTickHook(FarPtr routine);                      // 16h, AL = 01h: AL of the answer
uint8_t RemoveTickHook(FarPtr routine);                   // 16h, AL = 00h: AL of the answer
void ColdReboot();                                        // 17h, AL = 00h
void WarmReboot();                                        // 17h, AL = 01h
uint16_t ReadBlock(uint16_t count, void* buffer);         // 18h: bytes moved
uint16_t WriteBlock(uint16_t count, const void* buffer);  // 19h: bytes moved
