// Integer work the check must let through: the memory functions compilers
// call on their own, and 64-bit division (a runtime helper on 32-bit ARM).
#include <stdint.h>

uint64_t Quotient(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }

void Copy(uint8_t* to, const uint8_t* from, uint32_t n) { __builtin_memcpy(to, from, n); }

void Zero(uint8_t* to, uint32_t n) { __builtin_memset(to, 0, n); }
