// The emulated text video memory: byte stores and loads by segment and
// offset, and the screen geometry shared by the console and the renderer.
#include "platform/hosted_pc/video_memory.h"

VideoState video;
VideoTouchState videoTouched;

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
    for (uint32_t cell = offset / 2u; cell <= last / 2; ++cell) videoTouched.cells[cell] = 1;
}

void VideoTakeTouched(uint8_t* flags, uint16_t cells) {
    const uint16_t count = cells < kVideoSegmentBytes / 2 ? cells : kVideoSegmentBytes / 2;
    for (uint16_t i = 0; i < count; ++i) {
        flags[i] = videoTouched.cells[i];
        videoTouched.cells[i] = 0;
    }
}

uint16_t MaxScreenRows(uint16_t columns) {
    const uint32_t byMemory = kVideoSegmentBytes / (uint32_t{columns} * 2);
    return static_cast<uint16_t>(byMemory < 255 ? byMemory : 255);
}

bool ParseScreenSize(const char* text, uint16_t& columns, uint16_t& rows) {
    if (text == nullptr) return false;
    uint32_t c = 0, r = 0;
    int i = 0, digits = 0;
    for (; text[i] >= '0' && text[i] <= '9' && digits < 6; ++i, ++digits) c = c * 10 + (text[i] - '0');
    if (digits == 0 || (text[i] != 'x' && text[i] != 'X')) return false;
    ++i;
    digits = 0;
    for (; text[i] >= '0' && text[i] <= '9' && digits < 6; ++i, ++digits) r = r * 10 + (text[i] - '0');
    if (digits == 0 || text[i] != '\0' || r == 0 || c == 0) return false;
    columns = c == 40 ? 40 : 80;
    const uint16_t most = MaxScreenRows(columns);
    rows = static_cast<uint16_t>(r > most ? most : r);
    return true;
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
    for (uint8_t& t : videoTouched.cells) t = 0;
}
