#include "platform/dos/stack_probe.h"

#include <stdint.h>

#include "platform/runtime/dos.h"
#include "platform/runtime/pstring.h"

extern "C" {
extern uint8_t __stack_bottom[];
extern uint8_t __stack_top[];
}

namespace {

constexpr uint8_t kPattern = 0xA5;
// Left alone below the stack pointer at the fill: the filling call's own
// frame and what an interrupt pushes meanwhile.
constexpr uint32_t kMargin = 64;

uint32_t StackPointer() {
    uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

void AddNumber(PString& text, uint32_t n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) text.AddChar(static_cast<uint8_t>(digits[--count]));
}

}  // namespace

void StackProbeFill() {
    volatile uint8_t* p = __stack_bottom;
    volatile uint8_t* end = reinterpret_cast<volatile uint8_t*>(StackPointer() - kMargin);
    while (p < end) *p++ = kPattern;
}

void StackProbeReport() {
    const uint8_t* p = __stack_bottom;
    while (p < __stack_top && *p == kPattern) ++p;
    PString text("stack bytes used: ");
    AddNumber(text, static_cast<uint32_t>(__stack_top - p));
    text.Add(" of ");
    AddNumber(text, static_cast<uint32_t>(__stack_top - __stack_bottom));
    text.Add("\r\n");
    DosHandle h = 0;
    uint16_t done = 0;
    if (DosCreate(PString("STACKUSE.TXT"), 0, h) != kDosOk) return;
    DosWrite(h, text.Data(), static_cast<uint16_t>(text.Length()), done);
    DosClose(h);
}
