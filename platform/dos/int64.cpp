// The 64-bit integer helpers the compiler calls for 32-bit targets; the
// installed compiler run-time is 32-bit code, which cannot run here.
#include <stdint.h>

extern "C" {

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) {
    if (d == 0) {
        // Division by zero: the CPU's own fault, as a 32-bit division gives.
        volatile uint32_t zero = 0;
        return 1 / zero;
    }
    // Shift and subtract, one quotient bit a step: short, and fast enough
    // for the few divisions the programs make.
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << i;
        }
    }
    if (rem) *rem = r;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return __udivmoddi4(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r = 0;
    __udivmoddi4(n, d, &r);
    return r;
}

// Signed: truncated toward zero, the remainder takes the dividend's sign.
int64_t __divdi3(int64_t n, int64_t d) {
    const uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    const uint64_t q = __udivmoddi4(un, ud, nullptr);
    return static_cast<int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    const uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    uint64_t r = 0;
    __udivmoddi4(un, ud, &r);
    return static_cast<int64_t>(n < 0 ? 0 - r : r);
}

// Shifts by 0..63, as the compiler emits them.
int64_t __ashldi3(int64_t a, int b) {
    const uint64_t u = static_cast<uint64_t>(a);
    const uint32_t lo = static_cast<uint32_t>(u), hi = static_cast<uint32_t>(u >> 32);
    if (b == 0) return a;
    if (b >= 32) return static_cast<int64_t>(uint64_t{lo << (b - 32)} << 32);
    return static_cast<int64_t>((uint64_t{(hi << b) | (lo >> (32 - b))} << 32) | (lo << b));
}

uint64_t __lshrdi3(uint64_t a, int b) {
    const uint32_t lo = static_cast<uint32_t>(a), hi = static_cast<uint32_t>(a >> 32);
    if (b == 0) return a;
    if (b >= 32) return hi >> (b - 32);
    return (uint64_t{hi >> b} << 32) | ((lo >> b) | (hi << (32 - b)));
}

int64_t __ashrdi3(int64_t a, int b) {
    const uint64_t u = static_cast<uint64_t>(a);
    const uint32_t lo = static_cast<uint32_t>(u);
    const int32_t hi = static_cast<int32_t>(u >> 32);
    if (b == 0) return a;
    if (b >= 32) {
        const int32_t h = hi >> (b - 32);
        return static_cast<int64_t>((static_cast<uint64_t>(hi < 0 ? 0xFFFFFFFFu : 0) << 32) | static_cast<uint32_t>(h));
    }
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hi >> b)) << 32) |
                                ((lo >> b) | (static_cast<uint32_t>(hi) << (32 - b))));
}

int64_t __muldi3(int64_t a, int64_t b) {
    const uint64_t x = static_cast<uint64_t>(a), y = static_cast<uint64_t>(b);
    const uint32_t xl = static_cast<uint32_t>(x), xh = static_cast<uint32_t>(x >> 32);
    const uint32_t yl = static_cast<uint32_t>(y), yh = static_cast<uint32_t>(y >> 32);
    // 32x32 -> 64 for the low parts; the cross terms only reach the high word.
    const uint64_t low = uint64_t{xl} * yl;
    const uint32_t high = static_cast<uint32_t>(low >> 32) + xl * yh + xh * yl;
    return static_cast<int64_t>((uint64_t{high} << 32) | static_cast<uint32_t>(low));
}

}  // extern "C"
