#include "tests/videoprobe/writers.h"

#include "platform/runtime/bios.h"
#include "platform/runtime/intr.h"
#include "platform/runtime/video.h"
#include "videoprobe/videoprobe.h"

namespace {

constexpr uint16_t kStatusPort = 0x3DA;
constexpr uint8_t kRetrace = 0x01;  // horizontal or vertical
constexpr uint8_t kVerticalRetrace = 0x08;

void WaitRetrace() {
    if (!videoProbe.snowCheck) return;
    uint8_t status;
    // Let a horizontal retrace already under way end: it may be too short
    // for the access. A vertical retrace is long enough at any point.
    do {
        status = PortIn(kStatusPort);
        if (status & kVerticalRetrace) return;
    } while (status & kRetrace);
    while (!(PortIn(kStatusPort) & kRetrace)) {
    }
}

// 16-bit offsets wrap within the segment, as the 8086's do.
uint16_t CellOffset(uint8_t row, uint8_t column) { return static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2); }

bool IsVideoSegment(uint16_t segment) { return segment == kColourTextSegment || segment == kMonoTextSegment; }

// One cell at a far address: video memory, or the program's own memory
// (an address it never made reads as zero and takes no stores).
uint16_t LoadCell(FarPtr p) {
    if (IsVideoSegment(p.segment)) {
        const uint8_t lo = VideoPeek(p.segment, p.offset);
        const uint8_t hi = VideoPeek(p.segment, static_cast<uint16_t>(p.offset + 1));
        return Word(hi, lo);
    }
    const uint8_t* b = static_cast<const uint8_t*>(NearPointer(p));
    return b == nullptr ? 0 : Word(b[1], b[0]);
}

void StoreCell(FarPtr p, uint16_t cell) {
    if (IsVideoSegment(p.segment)) {
        VideoPoke(p.segment, p.offset, Lo(cell));
        VideoPoke(p.segment, static_cast<uint16_t>(p.offset + 1), Hi(cell));
        return;
    }
    uint8_t* b = static_cast<uint8_t*>(NearPointer(p));
    if (b == nullptr) return;
    b[0] = Lo(cell);
    b[1] = Hi(cell);
}

FarPtr NextCell(FarPtr p) { return FarPtr{p.segment, static_cast<uint16_t>(p.offset + 2)}; }

}  // namespace

void WriteTextAttr(const PString& text, uint8_t row, uint8_t column, uint8_t attribute) {
    FarPtr cell{videoProbe.videoSegment, CellOffset(row, column)};
    for (int i = 1; i <= text.Length(); ++i, cell = NextCell(cell)) {
        WaitRetrace();
        StoreCell(cell, Word(attribute, text.At(i)));
    }
}

void WriteTextOnly(const PString& text, uint8_t row, uint8_t column) {
    const uint16_t seg = videoProbe.videoSegment;
    uint16_t offset = CellOffset(row, column);
    for (int i = 1; i <= text.Length(); ++i, offset = static_cast<uint16_t>(offset + 2)) {
        WaitRetrace();
        VideoPoke(seg, offset, text.At(i));
    }
}

void PaintAttr(uint16_t count, uint8_t row, uint8_t column, uint8_t attribute) {
    const uint16_t seg = videoProbe.videoSegment;
    uint16_t offset = static_cast<uint16_t>(CellOffset(row, column) + 1);
    for (uint16_t i = 0; i < count; ++i, offset = static_cast<uint16_t>(offset + 2)) {
        WaitRetrace();
        VideoPoke(seg, offset, attribute);
    }
}

void CopyFromScreen(FarPtr source, FarPtr destination, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        WaitRetrace();
        StoreCell(destination, LoadCell(source));
        source = NextCell(source);
        destination = NextCell(destination);
    }
}

void CopyToScreen(FarPtr source, FarPtr destination, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t cell = LoadCell(source);
        WaitRetrace();
        StoreCell(destination, cell);
        source = NextCell(source);
        destination = NextCell(destination);
    }
}
