// Software interrupts with a register set, and far addresses for the
// registers that carry them. How an interrupt is answered is the platform's:
// the PC's own vectors, or the emulated PC's handlers (hosted_pc/interrupts.h).
#pragma once

#include <stdint.h>

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;
};

constexpr uint8_t Hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
constexpr uint8_t Lo(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
constexpr void SetHi(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
constexpr void SetLo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
constexpr uint16_t Word(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

// Issues the interrupt. An interrupt that nothing answers leaves the
// registers as they are.
void Intr(uint8_t number, Registers& regs);

// Far addresses: a segment:offset pair stands for a memory location of the
// program, as the registers carry it.
struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
FarPtr FarAddress(const volatile void* p);
void* NearPointer(FarPtr p);  // nullptr for an address the program never made
