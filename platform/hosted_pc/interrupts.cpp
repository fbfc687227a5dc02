// The emulated PC's interrupt table, and far addresses made up for the
// program's own locations.
#include "platform/hosted_pc/interrupts.h"

namespace {

struct InterruptTable {
    InterruptHandler* handlers[256] = {};
    IntrObserver observer = nullptr;
};
InterruptTable table;

// Far addresses: the program has no segments on this platform, so each
// distinct location handed out gets a slot, and the segment names the slot.
constexpr uint16_t kFarSegmentBase = 0x9000;
constexpr int kFarSlots = 64;
struct FarTable {
    const volatile void* slots[kFarSlots] = {};
    int next = 0;
};
FarTable far;

}  // namespace

InterruptHandler* InstallInterrupt(uint8_t number, InterruptHandler* handler) {
    InterruptHandler* old = table.handlers[number];
    table.handlers[number] = handler;
    return old;
}

void SetIntrObserver(IntrObserver observer) { table.observer = observer; }

void Intr(uint8_t number, Registers& regs) {
    const Registers in = regs;
    if (InterruptHandler* h = table.handlers[number]) h->Handle(regs);
    if (table.observer) table.observer(number, in, regs);
}

FarPtr FarAddress(const volatile void* p) {
    if (p == nullptr) return FarPtr{};
    for (int i = 0; i < kFarSlots; ++i)
        if (far.slots[i] == p) return FarPtr{static_cast<uint16_t>(kFarSegmentBase + i), 0};
    const int slot = far.next;
    far.next = (far.next + 1) % kFarSlots;
    far.slots[slot] = p;
    return FarPtr{static_cast<uint16_t>(kFarSegmentBase + slot), 0};
}

void* NearPointer(FarPtr p) {
    if (p.segment < kFarSegmentBase || p.segment >= kFarSegmentBase + kFarSlots) return nullptr;
    const volatile void* base = far.slots[p.segment - kFarSegmentBase];
    if (base == nullptr) return nullptr;
    return const_cast<uint8_t*>(static_cast<const volatile uint8_t*>(base)) + p.offset;
}
