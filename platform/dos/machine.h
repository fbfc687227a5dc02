// The DOS build's reach into the machine: software interrupts, segment
// registers, far memory through FS (the compiler never uses FS, so the
// platform keeps it for far accesses), I/O ports, and what the start-up
// code and the interrupt handlers record.
#pragma once

#include <stdint.h>

#include "platform/runtime/intr.h"

extern "C" {
void DosInterrupt(uint32_t number, Registers* regs);
void DosBreakHandler();
void DosCriticalHandler();

// What the start-up code and the interrupt handlers record. start.S and
// intr.S store into it by the byte offsets noted (machine.cpp checks them);
// the start-up code zeroes it with the rest of .bss.
struct DosMachine {
    uint16_t pspSegment;   // 0: set by the start-up code
    uint16_t loadSegment;  // 2: the code segment: the program's load segment
    // 4: the int 1Bh vector before start-up (offset, segment), for the
    // critical error handler's Abort.
    uint16_t savedBreakVector[2];
    volatile uint8_t breakSeen;     // 8
    volatile uint8_t criticalSeen;  // 9
    volatile uint8_t criticalCode;  // 10
};
extern DosMachine dosMachine;
}

inline uint16_t DataSegment() {
    uint16_t s;
    asm volatile("movw %%ds, %0" : "=r"(s));
    return s;
}

inline uint16_t CodeSegment() {
    uint16_t s;
    asm volatile("movw %%cs, %0" : "=r"(s));
    return s;
}

inline uint8_t FarPeek8(uint16_t segment, uint16_t offset) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return v;
}

inline void FarPoke8(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(segment), "r"(uint32_t{offset}), "q"(value) : "memory");
}

inline void FarPoke16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)" : : "r"(segment), "r"(uint32_t{offset}), "r"(value) : "memory");
}

inline uint16_t FarPeek16(uint16_t segment, uint16_t offset) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return v;
}

// A 32-bit load with interrupts off, so a timer tick cannot change the
// value between its halves; the interrupt flag is put back as it was.
inline uint32_t FarPeek32Atomic(uint16_t segment, uint16_t offset) {
    uint32_t v;
    asm volatile("pushfw\n\tcli\n\tmovw %w1, %%fs\n\tmovl %%fs:(%2), %0\n\tpopfw"
                 : "=r"(v)
                 : "r"(segment), "r"(uint32_t{offset})
                 : "memory");
    return v;
}

inline uint8_t InPort8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

// An interrupt with the data segment in DS and ES.
inline void DosCall(uint8_t number, Registers& r) {
    r.ds = DataSegment();
    r.es = DataSegment();
    DosInterrupt(number, &r);
}

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;
