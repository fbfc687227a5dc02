// Cell writers straight into text video memory, for the tests and the
// benchmarks: with the probe's snowCheck set, every single access waits for
// the start of a horizontal retrace (or a vertical retrace in progress), so
// a CGA shows no snow. Compiled as the core is (freestanding), over the
// runtime's video, port and far-address interfaces.
#pragma once

#include <stdint.h>

#include "platform/runtime/intr.h"
#include "platform/runtime/pstring.h"

// Rows and columns count from 1; a row is always 160 bytes,
// and consecutive cells run on past column 80 into the next row. Nothing is
// clipped: the caller keeps the cells on the screen.
void WriteTextAttr(const PString& text, uint8_t row, uint8_t column, uint8_t attribute);
void WriteTextOnly(const PString& text, uint8_t row, uint8_t column);
void PaintAttr(uint16_t count, uint8_t row, uint8_t column, uint8_t attribute);

// Copy `count` two-byte cells. A far address whose segment is B800h or B000h
// is video memory; any other is the program's own memory (NearPointer).
// CopyFromScreen reads each source cell inside the retrace; CopyToScreen
// reads it before waiting and only writes inside the retrace.
void CopyFromScreen(FarPtr source, FarPtr destination, uint16_t count);
void CopyToScreen(FarPtr source, FarPtr destination, uint16_t count);
