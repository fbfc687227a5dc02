// The emulated video BIOS: which display adapter answers interrupt 10h, the
// BIOS data bytes of the video area, and the CGA status port 3DAh.
//
// VideoBiosStartup picks the adapter from the environment:
//   APPLY_ADAPTER    = vga | mcga | ega-color | ega-mono | cga | mda  (vga)
//   APPLY_VIDEO_MODE = 0 | 1 | 2 | 3 | 7   forces the BIOS mode, e.g. an EGA
//                      whose monitor does not match: ega-color with mode 7.
// Without APPLY_VIDEO_MODE the mode is 7 on an mda or ega-mono, else 3 (1
// when the emulated screen has 40 columns). The mode sets video.mode and, with it,
// video.columns (40 in modes 0 and 1, else 80); video.rows stays.
#pragma once

#include <stdint.h>

enum class VideoAdapter : uint8_t { Vga, Mcga, EgaColour, EgaMono, Cga, Mda };

// The 3DAh status cycle in port reads: each scan line shows `lineDisplayReads`
// reads with bit 0 clear, then `lineRetraceReads` with bit 0 set; after
// `visibleLines` lines, `verticalReads` reads with bits 0 and 3 set.
struct RetraceTiming {
    uint16_t lineDisplayReads = 8;
    uint16_t lineRetraceReads = 2;
    uint16_t visibleLines = 200;
    uint16_t verticalReads = 620;
};

// Test seam: while set, PortIn(3DAh) returns this function's value instead
// of the cycle (the read is still counted).
using StatusSource = uint8_t (*)();

struct VideoBiosState {
    VideoAdapter adapter = VideoAdapter::Vga;
    RetraceTiming timing;
    uint32_t statusPhase = 0;  // reads into the current frame
    uint32_t statusReads = 0;  // PortIn(3DAh) calls since start-up
    StatusSource statusSource = nullptr;
};

extern VideoBiosState videoBios;

constexpr uint8_t kStatusHorizontal = 0x01;  // 3DAh bit 0: any retrace
constexpr uint8_t kStatusVertical = 0x08;    // 3DAh bit 3: vertical retrace

// Name as in APPLY_ADAPTER; false (and `adapter` untouched) when unknown.
bool ParseVideoAdapter(const char* name, VideoAdapter& adapter);

// Makes `adapter` answer interrupt 10h in BIOS mode `mode`, sets video.mode
// and video.columns, resets the status cycle and its read counter, and
// installs the interrupt 10h handler. Modes other than 0-3 and 7 are
// refused (false, nothing changed).
bool SelectVideoAdapter(VideoAdapter adapter, uint8_t mode);

// The mode an adapter starts in when none is forced.
uint8_t DefaultVideoMode(VideoAdapter adapter, uint16_t columns);

void SetStatusSource(StatusSource source);  // nullptr restores the cycle
