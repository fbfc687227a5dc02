// Text video memory: two bytes a cell (character, attribute), row-major, at
// B800h (colour) and B000h (monochrome), and the geometry of the text screen
// the current mode shows.
#pragma once

#include <stdint.h>

constexpr uint16_t kColourTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint32_t kVideoSegmentBytes = 32768;

// A byte store or load at segment:offset. Only B800h and B000h are video
// memory; other segments and offsets past the memory are ignored (load 0).
void VideoPoke(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t VideoPeek(uint16_t segment, uint16_t offset);

// The segment the current mode shows: B000h in mode 7, else B800h.
uint16_t VideoDisplaySegment();

// The columns of the current mode and the rows on screen.
uint16_t VideoColumns();
uint16_t VideoRows();

// The cells of the shown page stored into since they were last taken, one
// flag a cell (1: stored), for a backend that paints a terminal from video
// memory: the first `cells` flags are copied to `flags` and cleared. A
// stored cell is painted even when it equals what the terminal is thought
// to show, whose content is unknown at start-up.
void VideoTakeTouched(uint8_t* flags, uint16_t cells);
