// APPLY_TRACE: one line per software interrupt issued, with the registers
// going in and coming out, appended to a file for the sysop. Example:
//
//   10:42:07.311 INT 14h AH=04h init driver      in  AX=0400 BX=4F50 ... | out AX=1954 BX=0519 ...
//   10:42:07.312 INT 14h AH=04h init driver      in  AX=0400 ... | out AX=0400 ...  ; cannot open /dev/ttyS0: ...
//
// A line: local time to the millisecond, the interrupt and AH in hex, the
// function's name, then all ten registers in and out (AX BX CX DX SI DI BP
// DS ES FL, four hex digits each). What the driver did beyond the registers
// (a refused request, a wait ended by carrier loss, a device error) follows
// "  ; ". Notes have "#" after the time stamp: the trace opening, an ignored
// port map entry, a lost carrier that ended the session.
#pragma once

#include <stdint.h>

#include "platform/runtime/intr.h"

// Opens FILE for appending and starts watching every interrupt; false when
// it cannot be opened (then nothing is traced).
bool SerialTraceOpen(const char* path);
void SerialTraceClose();

// A remark the driver adds to the line of the interrupt it is handling.
void SerialTraceRemark(const char* text);
// A "# " note line of its own, written at once.
void SerialTraceNote(const char* text);

// The line for one interrupt, without the time stamp and line end, cut to
// fit `size` bytes with its terminating zero. Returns the length.
int SerialTraceFormat(uint8_t number, const Registers& in, const Registers& regsOut, const char* remark, char* out,
                      int size);
