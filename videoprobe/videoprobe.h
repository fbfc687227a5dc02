// The video probe: display adapter, mode and screen geometry, and writers
// straight into text video memory that wait for the display's retrace on a
// CGA so that they cause no snow.
#pragma once

#include <stdint.h>

#include "platform/runtime/intr.h"
#include "platform/runtime/pstring.h"

// Adapter classes as DetectAdapter reports them.
constexpr uint8_t kAdapterMono = 0;  // no EGA, MCGA or VGA; mode 7
constexpr uint8_t kAdapterCga = 1;   // no EGA, MCGA or VGA; any other mode
constexpr uint8_t kAdapterEga = 2;   // EGA driving the active display
constexpr uint8_t kAdapterMcga = 3;
constexpr uint8_t kAdapterVga = 4;

// Filled at start-up; one instance for the process.
struct VideoProbeState {
    uint16_t videoSegment = 0xB800;  // B000h in mode 7, else B800h
    bool snowCheck = false;          // adapterClass is CGA: wait for retrace
    uint16_t screenColumns = 80;     // as the BIOS reports them
    uint16_t screenRows = 25;        // 25 unless the adapter keeps a row count
    uint8_t videoMode = 3;           // last read by CurrentVideoMode
    uint8_t adapterClass = 0;        // last result of DetectAdapter
};

extern VideoProbeState videoProbe;

void ProbeVideo();
void SetupScreenAccess();
uint8_t CurrentVideoMode();
uint8_t DetectAdapter();

// Cell writers. Rows and columns count from 1; a row is always 160 bytes,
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
