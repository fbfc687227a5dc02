// The emulated text video memory and the adapter's mode behind the video
// interface (runtime/video.h). The memory is the one source of truth for
// what the screen shows; a backend paints it onto its terminal.
#pragma once

#include <stdint.h>

#include "platform/runtime/video.h"

// The memory and its marks have no initialisers: `video` is then not a
// constant image in the program's initialised data but zero-initialised
// storage, with the mode and the geometry set as the program starts. A
// VideoState{} (the tests' fresh screen) holds zeros there as before.
struct VideoState {
    uint8_t colourMemory[kVideoSegmentBytes];
    uint8_t monoMemory[kVideoSegmentBytes];
    uint8_t mode = 3;       // BIOS video mode; 7 shows the B000h memory
    uint16_t columns = 80;  // columns of the mode
    uint16_t rows = 25;     // rows on screen
    // Cells stored since they were last taken (VideoTakeTouched), one flag
    // a cell of the displayed page. The terminal's content is unknown at
    // start-up; a store marks a cell so that it is painted even when it
    // equals that unknown content's stand-in (a blank in 07h). VideoPoke
    // marks its cell itself; code that stores into `colourMemory` directly
    // calls VideoTouch.
    uint8_t touched[kVideoSegmentBytes / 2];
};

extern VideoState video;

// The bytes of the memory the current mode shows, and the bytes of one row
// there (columns x 2: a 40-column row is 80 bytes, as on the PC).
uint8_t* VideoDisplayMemory();
uint16_t VideoRowBytes();

void VideoTouch(uint16_t offset, uint16_t count);  // byte offset and length

// Sets the geometry and fills the memory with blanks in 07h.
void VideoSetScreen(uint16_t columns, uint16_t rows);
// Sets the rows on screen alone (the mode and the memory stay).
void VideoSetRows(uint16_t rows);
