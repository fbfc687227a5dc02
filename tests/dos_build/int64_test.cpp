// The DOS build's 64-bit integer helpers, compiled for the host and checked
// against the host's own 64-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

extern "C" {
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem);
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);
int64_t __ashldi3(int64_t a, int b);
uint64_t __lshrdi3(uint64_t a, int b);
int64_t __ashrdi3(int64_t a, int b);
int64_t __muldi3(int64_t a, int64_t b);
}

namespace {

// Values that reach the edges: 0, 1, the 32-bit boundary, the extremes,
// then random ones of every bit length.
std::vector<uint64_t> Operands() {
    std::vector<uint64_t> v = {0,
                               1,
                               2,
                               3,
                               0x7FFFFFFF,
                               0x80000000,
                               0xFFFFFFFF,
                               0x100000000,
                               0x100000001,
                               0xFFFFFFFFFFFFFFFF,
                               0x8000000000000000,
                               0x7FFFFFFFFFFFFFFF,
                               91,
                               1573040,
                               10000000000000000000u};
    std::mt19937_64 rng(13);
    for (int bits = 1; bits <= 64; ++bits)
        for (int i = 0; i < 6; ++i) v.push_back(bits == 64 ? rng() : rng() & ((uint64_t{1} << bits) - 1));
    return v;
}

TEST(Int64Helpers, DivisionMatchesTheHost) {
    const auto values = Operands();
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d == 0) continue;
            ASSERT_EQ(__udivdi3(n, d), n / d) << n << " / " << d;
            ASSERT_EQ(__umoddi3(n, d), n % d) << n << " % " << d;
            uint64_t r = 0;
            ASSERT_EQ(__udivmoddi4(n, d, &r), n / d);
            ASSERT_EQ(r, n % d);
            const auto sn = static_cast<int64_t>(n), sd = static_cast<int64_t>(d);
            if (sn == INT64_MIN && sd == -1) continue;  // overflows in C++ too
            ASSERT_EQ(__divdi3(sn, sd), sn / sd) << sn << " / " << sd;
            ASSERT_EQ(__moddi3(sn, sd), sn % sd) << sn << " % " << sd;
        }
    }
}

TEST(Int64Helpers, ShiftsAndProductMatchTheHost) {
    for (uint64_t a : Operands()) {
        for (int b = 0; b < 64; ++b) {
            ASSERT_EQ(static_cast<uint64_t>(__ashldi3(static_cast<int64_t>(a), b)), a << b) << a << " << " << b;
            ASSERT_EQ(__lshrdi3(a, b), a >> b) << a << " >> " << b;
            ASSERT_EQ(__ashrdi3(static_cast<int64_t>(a), b), static_cast<int64_t>(a) >> b) << a << " >> " << b;
        }
        for (uint64_t c : Operands())
            ASSERT_EQ(static_cast<uint64_t>(__muldi3(static_cast<int64_t>(a), static_cast<int64_t>(c))), a * c);
    }
}

}  // namespace
