// Emulated text video memory and the adapter's mode. The memory is the one
// source of truth for what the screen shows: two bytes a cell (character,
// attribute), row-major, as at B800h (colour) and B000h (monochrome).
#pragma once

#include <stdint.h>

constexpr uint16_t kColourTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint32_t kVideoSegmentBytes = 32768;

struct VideoState {
    uint8_t colourMemory[kVideoSegmentBytes] = {};
    uint8_t monoMemory[kVideoSegmentBytes] = {};
    uint8_t mode = 3;         // BIOS video mode; 7 shows the B000h memory
    uint16_t columns = 80;    // columns of the mode
    uint16_t rows = 25;       // rows on screen
};

extern VideoState video;

// Sets up the emulated screen from APPLY_SCREEN or the terminal's size.
void VideoInit();

// A byte store or load at segment:offset. Only B800h and B000h are video
// memory; other segments and offsets past the memory are ignored (load 0).
void VideoPoke(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t VideoPeek(uint16_t segment, uint16_t offset);

// The segment the current mode shows: B000h in mode 7, else B800h.
uint16_t VideoDisplaySegment();
