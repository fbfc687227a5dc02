// The video probe: display adapter, mode and screen geometry, and whether
// video memory must be reached inside the display's retrace (a CGA, which
// would show snow otherwise).
#pragma once

#include <stdint.h>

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
