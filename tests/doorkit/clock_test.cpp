#include <gtest/gtest.h>

#include <string.h>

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
        return elapsedSeconds;
    }
};

TEST(TickRate, IsTheExtendedValueNearest18Point2) {
    // Sign 0, biased exponent 4003h, significand 919999999999999Ah.
    uint8_t image[16] = {};
    const long double rate = kTicksPerSecond;
    memcpy(image, &rate, 10);
    const uint8_t expected[10] = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x91, 0x03, 0x40};
    EXPECT_EQ(memcmp(image, expected, 10), 0);
}

TEST_F(ClockTest, TickTable) {
    const struct {
        uint32_t ticks;
        int32_t seconds;
    } cases[] = {
        {0, 0},        {1, 0},        {9, 0},        {18, 0},       {19, 1},
        {91, 5},       {182, 10},     {273, 14},     {1092, 59},    {65519, 3599},
        {65520, 3599}, {65521, 3600}, {70000, 3846}, {1573039, 86430},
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
