// Text video memory on the real adapter: B800h in colour modes, B000h in
// mode 7, reached through FS. The geometry is read once at start-up from the
// video BIOS: the mode and its columns from int 10h AH=0Fh, the rows from
// 0040:0084 where the BIOS keeps them (EGA and later), else 25.
#include "platform/dos/video.h"

#include "platform/dos/machine.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/video.h"

namespace {

struct DosVideo {
    uint8_t mode = 3;
    uint16_t columns = 80;
    uint16_t rows = 25;
    uint16_t segment = kColourTextSegment;
};
DosVideo dosVideo;

// Only a BIOS that answers the display-combination call (VGA, MCGA) or the
// EGA information call keeps the rows byte.
bool BiosKeepsRows() {
    Registers r;
    r.ax = 0x1A00;
    DosCall(0x10, r);
    if (Lo(r.ax) == 0x1A) return true;
    r = Registers{};
    r.ax = 0x1200;
    r.bx = 0x0010;
    DosCall(0x10, r);
    return Lo(r.bx) != 0x10;
}

}  // namespace

void DosVideoStartup() {
    Registers r;
    r.ax = 0x0F00;
    DosCall(0x10, r);
    dosVideo.mode = static_cast<uint8_t>(Lo(r.ax) & 0x7F);
    dosVideo.columns = Hi(r.ax) == 40 ? 40 : 80;
    dosVideo.segment = dosVideo.mode == 7 ? kMonoTextSegment : kColourTextSegment;
    dosVideo.rows = 25;
    const uint8_t rowsLess1 = BiosDataByte(0x84);
    // The console counts rows in a byte: a BIOS that says 256 gets 255.
    if (rowsLess1 >= 1 && BiosKeepsRows()) dosVideo.rows = static_cast<uint16_t>(rowsLess1 < 255 ? rowsLess1 + 1 : 255);
}

void VideoPoke(uint16_t segment, uint16_t offset, uint8_t value) {
    if (segment != kColourTextSegment && segment != kMonoTextSegment) return;
    if (offset >= kVideoSegmentBytes) return;
    FarPoke8(segment, offset, value);
}

uint8_t VideoPeek(uint16_t segment, uint16_t offset) {
    if (segment != kColourTextSegment && segment != kMonoTextSegment) return 0;
    if (offset >= kVideoSegmentBytes) return 0;
    return FarPeek8(segment, offset);
}

uint16_t VideoDisplaySegment() { return dosVideo.segment; }
uint16_t VideoColumns() { return dosVideo.columns; }
uint16_t VideoRows() { return dosVideo.rows; }
