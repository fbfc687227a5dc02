#include <gtest/gtest.h>

#include "doorkit/clock.h"
#include "doorkit/state.h"
#include "platform/runtime/bios.h"
#include "records_fixture.h"

using namespace doorkit_test;

namespace {

uint32_t fakeTicks = 0;
uint32_t FakeTicks() { return fakeTicks; }

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { SetTickSource(FakeTicks); }
    void TearDown() override { SetTickSource(nullptr); }

    static int32_t ElapsedFor(uint32_t start, uint32_t now) {
        fakeTicks = now;
        UpdateElapsed(start);
        return sessionClock.elapsedSeconds;
    }
};

// The extended tick rate: sign 0, biased exponent 4003h, significand
// 919999999999999Ah, that is the significand times 2^-59.
constexpr uint64_t kRateSignificand = 0x919999999999999Aull;
constexpr int kRateShift = 59;

// ticks / rate as the extended division does it, worked out bit by bit: the
// binary long division of |ticks| x 2^59 by the significand, the quotient
// rounded to nearest (ties to even) on 64 significant bits, then truncated
// toward zero.
int32_t ExtendedDivisionSeconds(int32_t ticks) {
    const uint64_t n =
        ticks < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(ticks)) : static_cast<uint64_t>(ticks);
    if (n == 0) return 0;
    uint64_t remainder = 0;
    uint64_t significand = 0;
    int bits = 0;         // significant quotient bits taken so far
    int topPosition = 0;  // binary position of the quotient's leading bit
    bool roundBit = false;
    // Position p of the dividend n x 2^59 holds bit p - 59 of n; the
    // quotient bit produced at step p has the same position.
    for (int p = 31 + kRateShift;; --p) {
        const uint64_t bit = p >= kRateShift ? (n >> (p - kRateShift)) & 1 : 0;
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | bit;
        const bool one = carry || remainder >= kRateSignificand;
        if (one) remainder -= kRateSignificand;
        if (bits == 0 && !one) continue;
        if (bits == 0) topPosition = p;
        if (bits < 64) {
            significand = (significand << 1) | (one ? 1 : 0);
            ++bits;
            continue;
        }
        roundBit = one;
        break;
    }
    const bool sticky = remainder != 0;
    if (roundBit && (sticky || (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {  // carried out of the top bit
            significand = 1ull << 63;
            ++topPosition;
        }
    }
    const uint64_t whole = topPosition < 0 ? 0 : significand >> (63 - topPosition);
    const int32_t magnitude = static_cast<int32_t>(whole);
    return ticks < 0 ? -magnitude : magnitude;
}

TEST(ExtendedTickRate, IsTheExtendedValueNearest18Point2) {
    // |10 x significand - 182 x 2^59| at most 5, i.e. within half a unit in
    // the last place of 18.2; in two 64-bit halves.
    const uint64_t lo10 = kRateSignificand * 10;
    const uint64_t hi10 = ((kRateSignificand >> 32) * 10 + ((kRateSignificand & 0xFFFFFFFFu) * 10 >> 32)) >> 32;
    const uint64_t lo182 = 182ull << kRateShift;
    const uint64_t hi182 = 182ull >> (64 - kRateShift);
    ASSERT_EQ(hi10, hi182);
    const uint64_t distance = lo10 > lo182 ? lo10 - lo182 : lo182 - lo10;
    EXPECT_LE(distance, 5u);
    EXPECT_GT(lo10, lo182);  // a little above 18.2
}

TEST(TicksToSeconds, WorkedValuesAndTheEdgesOfTheException) {
    const struct {
        int32_t ticks;
        int32_t seconds;
    } cases[] = {
        {0, 0},
        {18, 0},
        {19, 1},
        {-18, 0},
        {-19, -1},
        {91, 5},
        {182, 10},
        {273, 14},
        {1092, 59},
        {65519, 3599},
        {65520, 3599},
        {65521, 3600},
        // Multiples of 91 on either side of 64|q| = 91P.
        {364, 20},
        {455, 24},
        {819, 45},
        {910, 49},
        {1638, 90},
        {1729, 94},
        {-91, -5},
        {-273, -14},
        {-1729, -94},
        {INT32_MAX, 117993606},
        {INT32_MIN, -117993607},
        {-INT32_MAX, -117993606},
        {2147483611, 117993604},
        {-2147483611, -117993604},  // the outermost multiples of 91
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TicksToSeconds(c.ticks), c.seconds) << c.ticks << " ticks";
        EXPECT_EQ(ExtendedDivisionSeconds(c.ticks), c.seconds) << c.ticks << " ticks, long division";
    }
}

TEST(TicksToSeconds, AgreesWithTheExtendedDivision) {
    const auto check = [](int32_t ticks) {
        const int32_t want = ExtendedDivisionSeconds(ticks);
        const int32_t got = TicksToSeconds(ticks);
        if (got != want) ADD_FAILURE() << ticks << " ticks: " << got << " s, the division gives " << want;
        return got == want;
    };
    int failures = 0;
    // Every difference of the first hour either way, and every multiple of
    // 91 within a day either way.
    for (int32_t t = -65600; t <= 65600 && failures < 10; ++t) failures += !check(t);
    for (int32_t t = -1573040 / 91 * 91; t <= 1573040 && failures < 10; t += 91) failures += !check(t);
    // Spread over the whole 32-bit range, half of them multiples of 91.
    uint32_t state = 12345;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < 200000 && failures < 10; ++i) {
        int32_t t = static_cast<int32_t>(next());
        if (i % 2 == 1) t -= t % 91;
        failures += !check(t);
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(ClockTest, TickTable) {
    const struct {
        uint32_t ticks;
        int32_t seconds;
    } cases[] = {
        {0, 0},    {1, 0},     {9, 0},        {18, 0},       {19, 1},       {91, 5},       {182, 10},
        {273, 14}, {1092, 59}, {65519, 3599}, {65520, 3599}, {65521, 3600}, {70000, 3846}, {1573039, 86430},
    };
    for (const auto& c : cases) EXPECT_EQ(ElapsedFor(1000, 1000 + c.ticks), c.seconds) << c.ticks << " ticks";
}

TEST_F(ClockTest, EveryTickUpToTwoMinutesMatchesTheExactRule) {
    // 5 * ticks / 91, one less at those multiples of 91 where 64q > 91P.
    for (uint32_t t = 0; t <= 2184; ++t) {
        int32_t q = static_cast<int32_t>(5 * t / 91);
        if (t != 0 && t % 91 == 0) {
            int32_t p = 1;
            while (p * 2 <= q) p *= 2;
            if (64LL * q > 91LL * p) --q;
        }
        ASSERT_EQ(ElapsedFor(0, t), q) << t << " ticks";
    }
}

TEST_F(ClockTest, SessionAcrossMidnightGainsADay) {
    // Started 10 ticks before midnight; the count restarted and is now 172.
    EXPECT_EQ(ElapsedFor(kTicksPerDay - 10, 172), 10);
    EXPECT_EQ(ElapsedFor(kTicksPerDay - 1, 0), 0);
}

TEST_F(ClockTest, SecondsLeftMeasuresFromUnitStartTicks) {
    CallerImage().Long(368, 3600).CopyTo(doorKit.callerRecord);
    doorKit.unitStartTicks = 500;
    fakeTicks = 500;
    EXPECT_EQ(SecondsLeft(), 3600);
    fakeTicks = 500 + 1092;
    EXPECT_EQ(SecondsLeft(), 3600 - 59);

    CallerImage().Long(368, 0).CopyTo(doorKit.callerRecord);
    fakeTicks = 519;
    EXPECT_EQ(SecondsLeft(), -1);

    CallerImage().Long(368, INT32_MIN).CopyTo(doorKit.callerRecord);
    EXPECT_EQ(SecondsLeft(), INT32_MAX);  // two's-complement wrap, no trap

    // Just after midnight time left keeps counting down instead of jumping.
    CallerImage().Long(368, 600).CopyTo(doorKit.callerRecord);
    doorKit.unitStartTicks = kTicksPerDay - 182;
    fakeTicks = 182;
    EXPECT_EQ(SecondsLeft(), 580);
}

}  // namespace
