// The emulated video BIOS: interrupt 10h answers for the chosen adapter, the
// video bytes of the BIOS data area and the CGA status port.
#include "platform/hosted_pc/video_bios.h"

#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/bios.h"

VideoBiosState videoBios;

namespace {

bool AnswersVgaCalls(VideoAdapter a) { return a == VideoAdapter::Vga; }
bool AnswersPs2Calls(VideoAdapter a) { return a == VideoAdapter::Vga || a == VideoAdapter::Mcga; }
bool AnswersEgaInfo(VideoAdapter a) {
    return a == VideoAdapter::Vga || a == VideoAdapter::EgaColour || a == VideoAdapter::EgaMono;
}

bool MonoMonitor() {
    switch (videoBios.adapter) {
    case VideoAdapter::EgaColour: return false;  // the monitor, whatever the mode
    case VideoAdapter::EgaMono: return true;
    default: return video.mode == 7;  // VGA: the monitor follows the mode
    }
}

// AH=0Fh get current video mode.
// Returns: AL mode, AH columns, BH active page (always 0).
void GetVideoMode(Registers& r) {
    SetLo(r.ax, video.mode);
    SetHi(r.ax, static_cast<uint8_t>(video.columns));
    SetHi(r.bx, 0);
}

// AX=1A00h read display combination code (VGA, MCGA).
// Returns: AX=001Ah (AH cleared, as a VGA BIOS leaves it), BL active display
// code, BH alternate display (0 = none).
void ReadDisplayCombination(Registers& r) {
    uint8_t code;
    if (videoBios.adapter == VideoAdapter::Vga) code = MonoMonitor() ? 0x07 : 0x08;  // VGA with analog mono / colour
    else code = video.mode == 7 ? 0x0B : 0x0C;                                       // MCGA with analog mono / colour
    r.ax = 0x001A;
    r.bx = Word(0x00, code);
}

// AX=1C00h video state buffer size (VGA), CX = the states asked for.
// Returns: AL=1Ch, BX the buffer size in 64-byte blocks.
void StateBufferSize(Registers& r) {
    uint16_t bytes = 0;
    if (r.cx & 0x01) bytes += 70;   // video hardware state
    if (r.cx & 0x02) bytes += 58;   // BIOS data area state
    if (r.cx & 0x04) bytes += 772;  // colour registers and DAC
    SetLo(r.ax, 0x1C);
    r.bx = static_cast<uint16_t>((bytes + 63) / 64);
}

// AH=12h BL=10h EGA information (EGA, VGA).
// Returns: BH 0 colour / 1 mono monitor, BL memory (3 = 256K),
// CH feature bits, CL switch setting.
void EgaInformation(Registers& r) {
    const bool mono = MonoMonitor();
    r.bx = Word(mono ? 1 : 0, 0x03);
    r.cx = Word(0x00, mono ? 0x0B : 0x09);
}

// AH=12h BL=32h enable/disable video addressing (VGA, MCGA).
// Returns: AL=12h when supported.
void VideoAddressing(Registers& r) { SetLo(r.ax, 0x12); }

// Unsupported functions leave the registers as they are, as the BIOS of an
// adapter without the function does; the probe relies on that.
class VideoBiosHandler final : public InterruptHandler {
public:
    void Handle(Registers& r) override {
        const VideoAdapter a = videoBios.adapter;
        switch (Hi(r.ax)) {
        case 0x0F: GetVideoMode(r); break;
        case 0x12:
            if (Lo(r.bx) == 0x10 && AnswersEgaInfo(a)) EgaInformation(r);
            else if (Lo(r.bx) == 0x32 && AnswersPs2Calls(a)) VideoAddressing(r);
            break;
        case 0x1A:
            if (Lo(r.ax) == 0x00 && AnswersPs2Calls(a)) ReadDisplayCombination(r);
            break;
        case 0x1C:
            if (Lo(r.ax) == 0x00 && AnswersVgaCalls(a)) StateBufferSize(r);
            break;
        default: break;
        }
    }
};

VideoBiosHandler handler;

uint8_t NextRetraceStatus() {
    const RetraceTiming& t = videoBios.timing;
    const uint32_t line = uint32_t{t.lineDisplayReads} + t.lineRetraceReads;
    const uint32_t visible = line * t.visibleLines;
    const uint32_t frame = visible + t.verticalReads;
    if (frame == 0) return kStatusHorizontal | kStatusVertical;
    const uint32_t phase = videoBios.statusPhase % frame;
    videoBios.statusPhase = (phase + 1) % frame;
    if (phase >= visible) return kStatusHorizontal | kStatusVertical;
    return phase % line < t.lineDisplayReads ? 0 : kStatusHorizontal;
}

}  // namespace

bool ParseVideoAdapter(const char* name, VideoAdapter& adapter) {
    struct Entry {
        const char* name;
        VideoAdapter adapter;
    };
    static constexpr Entry kNames[] = {
        {"vga", VideoAdapter::Vga},          {"mcga", VideoAdapter::Mcga}, {"ega-color", VideoAdapter::EgaColour},
        {"ega-mono", VideoAdapter::EgaMono}, {"cga", VideoAdapter::Cga},   {"mda", VideoAdapter::Mda},
    };
    if (name == nullptr) return false;
    for (const Entry& e : kNames) {
        int i = 0;
        while (e.name[i] != '\0' && e.name[i] == name[i]) ++i;
        if (e.name[i] == '\0' && name[i] == '\0') {
            adapter = e.adapter;
            return true;
        }
    }
    return false;
}

uint8_t DefaultVideoMode(VideoAdapter adapter, uint16_t columns) {
    // A monochrome monitor shows mode 7 only, on an MDA or an EGA alike.
    if (adapter == VideoAdapter::Mda || adapter == VideoAdapter::EgaMono) return 7;
    return columns == 40 ? 1 : 3;
}

bool SelectVideoAdapter(VideoAdapter adapter, uint8_t mode) {
    if (mode > 3 && mode != 7) return false;
    videoBios.adapter = adapter;
    videoBios.statusPhase = 0;
    videoBios.statusReads = 0;
    video.mode = mode;
    video.columns = mode <= 1 ? 40 : 80;
    InstallInterrupt(0x10, &handler);
    return true;
}

void SetStatusSource(StatusSource source) { videoBios.statusSource = source; }

uint8_t BiosDataByte(uint16_t offset) {
    switch (offset) {
    case 0x49: return video.mode;
    case 0x4A: return static_cast<uint8_t>(video.columns);
    case 0x4B: return static_cast<uint8_t>(video.columns >> 8);
    case 0x62: return 0;                              // active page
    case 0x63: return video.mode == 7 ? 0xB4 : 0xD4;  // CRT controller port
    case 0x64: return 0x03;
    case 0x84: return static_cast<uint8_t>(video.rows - 1);
    default: return 0;
    }
}

uint8_t PortIn(uint16_t port) {
    if (port != 0x3DA) return 0xFF;  // nothing else is wired: an open bus
    ++videoBios.statusReads;
    return videoBios.statusSource != nullptr ? videoBios.statusSource() : NextRetraceStatus();
}
