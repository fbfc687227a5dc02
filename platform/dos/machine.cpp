// Software interrupts, far addresses, the BIOS data area, the timer tick
// count, the CGA status port, the free memory, the BIOS pause and code
// addresses, on the real machine.
#include "platform/dos/machine.h"

#include "platform/runtime/bios.h"
#include "platform/runtime/delay.h"
#include "platform/runtime/intr.h"
#include "platform/runtime/runtime.h"

extern "C" {
DosMachine dosMachine;
}
// The offsets the assembly stores at.
static_assert(__builtin_offsetof(DosMachine, pspSegment) == 0);
static_assert(__builtin_offsetof(DosMachine, loadSegment) == 2);
static_assert(__builtin_offsetof(DosMachine, savedBreakVector) == 4);
static_assert(__builtin_offsetof(DosMachine, breakSeen) == 8);
static_assert(__builtin_offsetof(DosMachine, criticalSeen) == 9);
static_assert(__builtin_offsetof(DosMachine, criticalCode) == 10);

namespace {
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kTickCountOffset = 0x006C;
}  // namespace

void Intr(uint8_t number, Registers& regs) { DosInterrupt(number, &regs); }

FarPtr FarAddress(const volatile void* p) {
    if (p == nullptr) return FarPtr{};
    return FarPtr{DataSegment(), static_cast<uint16_t>(reinterpret_cast<uint32_t>(p))};
}

void* NearPointer(FarPtr p) {
    if (p.segment != DataSegment()) return nullptr;
    return reinterpret_cast<void*>(uint32_t{p.offset});
}

// Read straight from the BIOS data area: int 1Ah AH=00h would also clear
// the midnight flag, which DOS needs to advance its date.
uint32_t BiosTickCount() { return FarPeek32Atomic(kBiosDataSegment, kTickCountOffset); }

uint8_t BiosDataByte(uint16_t offset) { return FarPeek8(kBiosDataSegment, offset); }

uint8_t PortIn(uint16_t port) { return InPort8(port); }

// The largest block DOS could still give (int 21h AH=48h with BX=FFFFh
// fails and says it in BX); the start-up code shrank the program's own
// block first, so this is the conventional memory above the program.
uint32_t FreeHeapBytes() {
    Registers r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    DosCall(0x21, r);
    if ((r.flags & kCarryFlag) == 0) {
        // Cannot happen with a whole megabyte asked for; give the block back.
        Registers f;
        f.ax = 0x4900;
        f.es = r.ax;
        f.ds = DataSegment();
        DosInterrupt(0x21, &f);
        return 0;
    }
    return uint32_t{r.bx} * 16;
}

// int 15h AH=86h waits CX:DX microseconds; a BIOS without it (carry set,
// or left set by the interrupt stub) gets a wait on the tick count instead.
void BiosDelay(uint16_t milliseconds) {
    const uint32_t us = uint32_t{milliseconds} * 1000;
    Registers r;
    r.ax = 0x8600;
    r.cx = static_cast<uint16_t>(us >> 16);
    r.dx = static_cast<uint16_t>(us & 0xFFFF);
    DosCall(0x15, r);
    if ((r.flags & kCarryFlag) == 0) return;
    // 55 ms a tick, rounded up; midnight's reset ends the wait early.
    const uint32_t ticks = (uint32_t{milliseconds} + 54) / 55;
    const uint32_t start = BiosTickCount();
    for (;;) {
        const uint32_t now = BiosTickCount();
        if (now < start || now - start >= ticks) return;
    }
}

// The code offset in the code segment, which is the load segment: the
// location reads 0000:offset, as a map file of the program gives it.
uint32_t ProgramCodeOffset(const void* address) {
    const uint32_t segment = static_cast<uint16_t>(CodeSegment() - dosMachine.loadSegment);
    return (segment << 16) | (reinterpret_cast<uint32_t>(address) & 0xFFFF);
}
