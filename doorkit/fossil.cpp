#include "doorkit/fossil.h"

#include "doorkit/state.h"
#include "platform/runtime/console.h"
#include "platform/runtime/intr.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/session_end.h"

FossilState fossilState;

namespace {

constexpr uint8_t kFossilInterrupt = 0x14;
constexpr uint16_t kFossilSignature = 0x1954;   // AX after a driver's function 04h
constexpr uint16_t kBreakCounterFlag = 0x4F50;  // BX: ES:CX points at a counter

struct RateCode {
    int32_t rate;
    uint8_t code;
};
// Bits 7-5 of the line-settings byte.
constexpr RateCode kRateCodes[] = {
    {300, 0x40}, {600, 0x60}, {1200, 0x80}, {2400, 0xA0}, {4800, 0xC0}, {9600, 0xE0}, {19200, 0x00}, {38400, 0x20},
};
constexpr uint8_t kFastestRateCode = 0x20;  // 38400, the top of the call's range

uint8_t RateBits(int32_t rate) {
    for (const RateCode& r : kRateCodes)
        if (r.rate == rate) return r.code;
    // A speed between two rates (14400, 28800, ...) gets the next rate up,
    // so the port is never slower than the line; faster lines get the
    // fastest rate the call can set. Zero and negative values name no speed
    // and add no rate bits.
    if (rate <= 0) return 0x00;
    for (const RateCode& r : kRateCodes)
        if (r.rate > rate) return r.code;
    return kFastestRateCode;
}

uint8_t DataBitsCode(uint8_t dataBits) {
    switch (dataBits) {
    case 6: return 1;
    case 7: return 2;
    case 8: return 3;
    default: return 0;  // 5 and anything unknown
    }
}

uint8_t ParityCode(uint8_t parity) {
    switch (parity) {
    case 'O': return 0x08;
    case 'E': return 0x18;
    default: return 0x00;  // "N", lower case and anything else
    }
}

uint8_t StopBitsCode(uint8_t stopBits) { return stopBits == 2 ? 0x04 : 0x00; }

}  // namespace

uint8_t LineSettingsByte(int32_t rate, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
    return static_cast<uint8_t>(RateBits(rate) + DataBitsCode(dataBits) + ParityCode(parity) + StopBitsCode(stopBits));
}

bool DetectFossil(uint8_t port) {
    // Function 04h, initialise driver. Parameters: DX port, BX 4F50h with
    // ES:CX the control-C counter. Returns AX 1954h when a driver is there.
    Registers regs;
    SetHi(regs.ax, 0x04);
    regs.dx = static_cast<uint8_t>(port - 1);
    regs.bx = kBreakCounterFlag;
    const FarPtr counter = FarAddress(&fossilState.breakCount);
    regs.es = counter.segment;
    regs.cx = counter.offset;
    Intr(kFossilInterrupt, regs);
    if (regs.ax == kFossilSignature) {
        fossilState.portIndex = static_cast<uint8_t>(port - 1);
        return true;
    }
    fossilState.portIndex = 0xFF;
    return false;
}

void SetLineSettings(uint8_t port, int32_t rate, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
    // Function 00h, set line settings. Parameters: AL the settings byte, DX
    // port. The port status returned in AX is not looked at.
    Registers regs;
    regs.ax = Word(0x00, LineSettingsByte(rate, dataBits, parity, stopBits));
    regs.dx = static_cast<uint16_t>(port - 1);
    Intr(kFossilInterrupt, regs);
    fossilState.portIndex = static_cast<uint8_t>(port - 1);
}

void CheckFossil() {
    const ConfigRecord& config = doorKit.configRecord;
    const CallerRecord& caller = doorKit.callerRecord;
    const bool found = DetectFossil(config.fossilPort());
    fossilState.driverAnswered = found;
    // A local caller is not exempt: a configured modem needs the driver.
    if (!found && config.modemSpeed() != 0) {
        WriteLine("\xFE ERROR: There is no Fossil Driver Resident in Memory.");
        CheckIo();
        NoteSessionEnd(SessionEnd::Refused);
        Halt(0);
    }
    if (!caller.localSession())
        SetLineSettings(config.fossilPort(), caller.connectBaud(), config.dataBits(), config.parity(),
                        config.stopBits());
}
