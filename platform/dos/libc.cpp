// What compiled C++ expects of a C library, and nothing more: the four
// memory routines the compiler itself emits calls to, and the handler of a
// call to a pure virtual function. ES = DS always, so the string
// instructions work on the data segment.
#include <stddef.h>
#include <stdint.h>

#include "platform/runtime/runtime.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    void* d = to;
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    if (to <= from || static_cast<const uint8_t*>(from) + n <= to) return memcpy(to, from, n);
    // Overlapping with the destination above: copy from the top down.
    void* d = static_cast<uint8_t*>(to) + n - 1;
    const void* s = static_cast<const uint8_t*>(from) + n - 1;
    asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t n) {
    void* d = to;
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

// A pure virtual function called through an object under construction: a
// program fault, stopped like the run-time's other faults.
void __cxa_pure_virtual() { RunError(211); }

}  // extern "C"
