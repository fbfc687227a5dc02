// The emulated text video memory: byte stores and loads by segment and
// offset, and the screen geometry shared by the console and the renderer.
#include "platform/hosted_pc/video_memory.h"

VideoState video;

namespace {

uint8_t* SegmentMemory(uint16_t segment) {
    if (segment == kColourTextSegment) return video.colourMemory;
    if (segment == kMonoTextSegment) return video.monoMemory;
    return nullptr;
}

}  // namespace

void VideoPoke(uint16_t segment, uint16_t offset, uint8_t value) {
    uint8_t* memory = SegmentMemory(segment);
    if (memory == nullptr || offset >= kVideoSegmentBytes) return;
    memory[offset] = value;
    if (segment == VideoDisplaySegment()) VideoTouch(offset, 1);
}

uint8_t VideoPeek(uint16_t segment, uint16_t offset) {
    const uint8_t* memory = SegmentMemory(segment);
    if (memory == nullptr || offset >= kVideoSegmentBytes) return 0;
    return memory[offset];
}

uint16_t VideoDisplaySegment() { return video.mode == 7 ? kMonoTextSegment : kColourTextSegment; }

uint8_t* VideoDisplayMemory() { return SegmentMemory(VideoDisplaySegment()); }

uint16_t VideoColumns() { return video.columns; }

uint16_t VideoRows() { return video.rows; }

uint16_t VideoRowBytes() { return static_cast<uint16_t>(video.columns * 2); }

void VideoTouch(uint16_t offset, uint16_t count) {
    if (count == 0) return;
    uint32_t last = uint32_t{offset} + count - 1;
    if (last >= kVideoSegmentBytes) last = kVideoSegmentBytes - 1;
    for (uint32_t cell = offset / 2u; cell <= last / 2; ++cell) video.touched[cell] = 1;
}

void VideoTakeTouched(uint8_t* flags, uint16_t cells) {
    const uint16_t count = cells < kVideoSegmentBytes / 2 ? cells : kVideoSegmentBytes / 2;
    for (uint16_t i = 0; i < count; ++i) {
        flags[i] = video.touched[i];
        video.touched[i] = 0;
    }
}

void VideoSetScreen(uint16_t columns, uint16_t rows) {
    video.columns = columns;
    video.rows = rows;
    video.mode = columns == 40 ? 1 : 3;
    for (uint32_t i = 0; i < kVideoSegmentBytes; i += 2) {
        video.colourMemory[i] = ' ';
        video.colourMemory[i + 1] = 0x07;
        video.monoMemory[i] = ' ';
        video.monoMemory[i + 1] = 0x07;
    }
    for (uint8_t& t : video.touched) t = 0;
}

void VideoSetRows(uint16_t rows) { video.rows = rows; }
