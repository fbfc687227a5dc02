// Adapter class, video mode and screen geometry, read once at start-up from
// the video BIOS.
#include "platform/runtime/bios.h"
#include "platform/runtime/intr.h"
#include "videoprobe/videoprobe.h"

VideoProbeState videoProbe;

namespace {

constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kBiosRowsByte = 0x84;  // 0040:0084, rows - 1

// AH=12h BL=10h: an EGA (or later) BIOS answers with BH = the monitor
// (0 colour, 1 mono) and changes CX; any other BIOS leaves them alone.
bool AskEgaInformation(Registers& regs) {
    regs = Registers{};
    regs.ax = 0x1200;
    regs.bx = 0xFF10;
    regs.cx = 0xFFFF;
    Intr(kVideoInterrupt, regs);
    return regs.cx != 0xFFFF && Hi(regs.bx) <= 1;
}

}  // namespace

uint8_t CurrentVideoMode() {
    Registers regs;
    regs.ax = 0x0F00;
    Intr(kVideoInterrupt, regs);
    videoProbe.videoMode = Lo(regs.ax);
    return videoProbe.videoMode;
}

uint8_t DetectAdapter() {
    const uint8_t mode = CurrentVideoMode();
    uint8_t cls;
    Registers regs;
    regs.ax = 0x1C00;
    regs.cx = 0xFFFF;
    Intr(kVideoInterrupt, regs);
    if (Lo(regs.ax) == 0x1C) {
        cls = kAdapterVga;
    } else {
        regs = Registers{};
        regs.ax = 0x1200;
        regs.bx = 0x0032;
        Intr(kVideoInterrupt, regs);
        if (Lo(regs.ax) == 0x12) {
            cls = kAdapterMcga;
        } else {
            const bool ega = AskEgaInformation(regs);
            const uint8_t monitor = Hi(regs.bx);
            // An EGA counts only when its monitor matches the mode; else the
            // active display is the other card in the machine.
            if (ega && ((monitor == 1 && mode == 7) || (monitor == 0 && mode != 7))) cls = kAdapterEga;
            else cls = mode == 7 ? kAdapterMono : kAdapterCga;
        }
    }
    videoProbe.adapterClass = cls;
    return cls;
}

void SetupScreenAccess() {
    const uint8_t mode = CurrentVideoMode();
    videoProbe.videoSegment = mode == 7 ? 0xB000 : 0xB800;
    videoProbe.snowCheck = DetectAdapter() == kAdapterCga;
}

void ProbeVideo() {
    const uint8_t rowsLess1 = BiosDataByte(kBiosRowsByte);
    SetupScreenAccess();

    Registers regs;
    regs.ax = 0x0F00;
    Intr(kVideoInterrupt, regs);
    videoProbe.screenColumns = Hi(regs.ax);

    // Only a BIOS that answers the display-combination call, or the EGA
    // information call, keeps the row count in the data area.
    videoProbe.screenRows = 25;
    regs = Registers{};
    regs.ax = 0x1A00;
    Intr(kVideoInterrupt, regs);
    if (Lo(regs.ax) == 0x1A || AskEgaInformation(regs)) videoProbe.screenRows = static_cast<uint16_t>(rowsLess1 + 1);
}
