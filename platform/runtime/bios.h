// PC BIOS stand-ins: the timer tick count, the BIOS data area, I/O ports.
#pragma once

#include <stdint.h>

constexpr uint32_t kTicksPerDay = 1573040;  // 1800B0h, reset at midnight

// The 32-bit tick count at 0040:006Ch.
uint32_t BiosTickCount();

// Test seam: while set, BiosTickCount returns this function's value.
// nullptr restores the clock, which reads the time of day anew.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

// One byte of the BIOS data area at 0040:offset (0084h = rows - 1).
uint8_t BiosDataByte(uint16_t offset);

// Reads an I/O port (3DAh = the CGA status register).
uint8_t PortIn(uint16_t port);

// Bytes still free for the program's heap.
uint32_t FreeHeapBytes();

// Test seam: while set, FreeHeapBytes returns this function's value.
using FreeHeapSource = uint32_t (*)();
void SetFreeHeapSource(FreeHeapSource source);  // nullptr restores the measure
