#pragma once
// How long the append lock is waited for when another process holds it, and
// how often it is asked for again meanwhile: the same bound on every hosted
// build, whatever lock call its backend makes.

#include <stdint.h>

struct DosLockWait {
    uint32_t boundMs = 10000;
    uint32_t retryMs = 10;
};
inline DosLockWait dosLockWait;
