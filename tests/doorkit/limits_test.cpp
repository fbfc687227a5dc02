// The session limits' decisions, driven by the real session clock over a
// supplied tick count: each case runs a caller who types nothing (or keys at
// given moments) and lists what the door does and when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/clock.h"
#include "doorkit/limits.h"
#include "doorkit/state.h"
#include "doorkit/statusbar.h"
#include "platform/runtime/bios.h"
#include "records_fixture.h"

using namespace doorkit_test;

namespace {

uint32_t fakeTicks = 0;
uint32_t FakeTicks() { return fakeTicks; }

PString P(const char* s) { return PString(s); }

struct Event {
    std::string what;  // "beep", "bar 1", "idle", "out of time"
    double at;         // seconds since the start (ticks / 18.2)
};

struct Waits {
    std::vector<Event> events;
    int looks = 0;
    bool waitsForever = false;  // a look asked for no deadline
};

// Looks at the limits as the key wait does, jumping from deadline to
// deadline; a key "arrives" at each of keysAt (seconds) when the wait would
// pass it. Stops at the end or after 200 looks.
Waits Simulate(uint32_t startTicks, LimitSettings settings, int32_t timeAllowed, bool bar,
               std::vector<double> keysAt = {}) {
    doorKit.unitStartTicks = startTicks;
    CallerImage().Long(368, timeAllowed).CopyTo(doorKit.callerRecord);
    limits = LimitState{};
    limits.settings = settings;
    limits.barClock = settings.timeLimit && bar;
    Waits run;
    uint32_t now = 0;  // session ticks
    size_t nextKey = 0;
    for (; run.looks < 200; ++run.looks) {
        fakeTicks = (startTicks + now) % kTicksPerDay;
        const int32_t left = SecondsLeft();
        const LimitStep step = LookAtLimits(limits, now, sessionClock.elapsedSeconds, left);
        const double at = now / 18.2;
        if (step.repaintBar) run.events.push_back({"bar " + std::to_string(limits.shownMinutes), at});
        if (step.beep) run.events.push_back({"beep", at});
        if (step.end != LimitEnd::None) {
            run.events.push_back({step.end == LimitEnd::Idle ? "idle" : "out of time", at});
            return run;
        }
        if (!step.timed) {
            run.waitsForever = true;
            return run;
        }
        EXPECT_GT(step.deadline, now) << "a deadline behind the look";
        if (nextKey < keysAt.size() && keysAt[nextKey] * 18.2 < step.deadline) {
            now = static_cast<uint32_t>(keysAt[nextKey++] * 18.2);
            LimitsInput(limits, now);
            continue;
        }
        now = step.deadline;
    }
    return run;
}

std::string Show(const Waits& run) {
    std::string out;
    for (const Event& e : run.events) out += e.what + " @" + std::to_string(e.at) + "; ";
    return out + std::to_string(run.looks + 1) + " looks";
}

class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override { SetTickSource(FakeTicks); }
    void TearDown() override {
        SetTickSource(nullptr);
        limits = LimitState{};
    }
};

}  // namespace

TEST(LimitSettingsParse, IdleSecondsAndOnOff) {
    const struct {
        const char* text;
        bool ok;
        uint32_t seconds;
    } idle[] = {
        {"0", true, 0},      {"2", true, 2},    {"300", true, 300}, {"0086400", true, 86400},
        {"86401", false, 0}, {"abc", false, 0}, {"-5", false, 0},   {"+5", false, 0},
        {"5s", false, 0},    {" 5", false, 0},  {"", false, 0},     {"99999999999", false, 0},
    };
    for (const auto& c : idle) {
        SCOPED_TRACE(c.text);
        uint32_t seconds = 777;
        EXPECT_EQ(ParseIdleSeconds(P(c.text), seconds), c.ok);
        EXPECT_EQ(seconds, c.ok ? c.seconds : 777u);
    }
    const struct {
        const char* text;
        bool ok;
        bool on;
    } onOff[] = {
        {"on", true, true},  {"ON", true, true},  {"Off", true, false},  {"off", true, false}, {"maybe", false, false},
        {"1", false, false}, {"o", false, false}, {"onn", false, false}, {"", false, false},
    };
    for (const auto& c : onOff) {
        SCOPED_TRACE(c.text);
        bool on = !c.on;
        EXPECT_EQ(ParseOnOff(P(c.text), on), c.ok);
        if (c.ok) {
            EXPECT_EQ(on, c.on);
        }
    }
}

TEST(SessionTicks, AddsADayOnceTheCountWentRoundMidnight) {
    EXPECT_EQ(SessionTicks(100, 40), 60u);
    EXPECT_EQ(SessionTicks(5, kTicksPerDay - 18), 23u);
    EXPECT_EQ(TicksForSeconds(2), 37u);  // 36.4 rounded up
    EXPECT_EQ(TicksForSeconds(5), 91u);  // exact
    EXPECT_EQ(TicksForSeconds(86400), 1572480u);
}

TEST_F(LimitsTest, WhatAnIdleCallerSeesAndWhen) {
    const struct {
        const char* name;
        uint32_t start;
        LimitSettings settings;
        int32_t timeAllowed;
        bool bar;
        std::vector<double> keys;
        std::vector<Event> expected;  // times within a tick
    } cases[] = {
        {"idle 2 s: BEL halfway, end", 1000, {2, false}, 3600, true, {}, {{"beep", 1.0}, {"idle", 2.03}}},
        {"idle 300 s: BEL a minute before", 1000, {300, false}, 3600, true, {}, {{"beep", 240.0}, {"idle", 300.0}}},
        {"idle 119 s: still halfway", 1000, {119, false}, 3600, true, {}, {{"beep", 59.5}, {"idle", 119.0}}},
        {"idle 120 s: a minute before", 1000, {120, false}, 3600, true, {}, {{"beep", 60.0}, {"idle", 120.0}}},
        {"a key after the BEL starts the wait again, with its own BEL",
         1000,
         {4, false},
         3600,
         true,
         {3.0},
         {{"beep", 2.0}, {"beep", 5.0}, {"idle", 7.0}}},
        {"a key before the BEL puts it off", 1000, {4, false}, 3600, true, {1.0}, {{"beep", 3.0}, {"idle", 5.0}}},
        {"time 62 s with the bar: 2 minutes, 1 with the BEL at 60 s left, end",
         1000,
         {0, true},
         62,
         true,
         {},
         {{"bar 2", 0.0}, {"bar 1", 2.0}, {"beep", 2.0}, {"out of time", 62.0}}},
        {"time 125 s: the bar counts down each whole minute",
         1000,
         {0, true},
         125,
         true,
         {},
         {{"bar 3", 0.0}, {"bar 2", 5.0}, {"bar 1", 65.0}, {"beep", 65.0}, {"out of time", 125.0}}},
        {"time 62 s without the bar: BEL and end only",
         1000,
         {0, true},
         62,
         false,
         {},
         {{"beep", 2.0}, {"out of time", 62.0}}},
        {"time 2 s: less than a minute at once, BEL at the first wait",
         1000,
         {0, true},
         2,
         false,
         {},
         {{"beep", 0.0}, {"out of time", 2.0}}},
        {"no time left at all", 1000, {0, true}, 0, true, {}, {{"out of time", 0.0}}},
        {"keys do not give time back",
         1000,
         {0, true},
         2,
         false,
         {0.5, 1.0, 1.5},
         {{"beep", 0.0}, {"out of time", 2.0}}},
        {"time 4 s from one second before midnight",
         kTicksPerDay - 18,
         {0, true},
         4,
         false,
         {},
         {{"beep", 0.0}, {"out of time", 4.0}}},
        {"idle 3 s across midnight", kTicksPerDay - 10, {3, false}, 3600, false, {}, {{"beep", 1.5}, {"idle", 3.0}}},
        {"both: the earlier ends it", 1000, {10, true}, 5, false, {}, {{"beep", 0.0}, {"out of time", 5.0}}},
        {"both: idle first", 1000, {3, true}, 3600, false, {}, {{"beep", 1.5}, {"idle", 3.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Waits run = Simulate(c.start, c.settings, c.timeAllowed, c.bar, c.keys);
        ASSERT_EQ(run.events.size(), c.expected.size()) << Show(run);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(run.events[i].what, c.expected[i].what) << Show(run);
            EXPECT_NEAR(run.events[i].at, c.expected[i].at, 0.11) << Show(run);
        }
        // Sleeping from deadline to deadline: a few looks per event, not one per tick.
        EXPECT_LE(run.looks, 3 * static_cast<int>(c.expected.size()) + 2 * static_cast<int>(c.keys.size()) + 2)
            << Show(run);
    }
}

TEST_F(LimitsTest, OffMeansNoDeadlineAndNothingDone) {
    const Waits run = Simulate(1000, {0, false}, 2, true);
    EXPECT_TRUE(run.waitsForever);
    EXPECT_TRUE(run.events.empty()) << Show(run);
}

// A grant of whole minutes reads whole on the bar until a full minute has
// gone, then one less each minute, and never 0 while the session lasts.
TEST_F(LimitsTest, AGrantOfWholeMinutesShowsThemUntilEachMinuteHasGone) {
    for (const int32_t granted : {1, 3, 45, 60}) {
        SCOPED_TRACE(testing::Message() << granted << " minutes");
        std::vector<Event> expected;
        for (int32_t m = granted; m >= 1; --m) {
            expected.push_back({"bar " + std::to_string(m), 60.0 * (granted - m)});
            if (m == 1) expected.push_back({"beep", 60.0 * (granted - 1)});
        }
        expected.push_back({"out of time", 60.0 * granted});
        const Waits run = Simulate(1000, {0, true}, granted * 60, true);
        ASSERT_EQ(run.events.size(), expected.size()) << Show(run);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(run.events[i].what, expected[i].what) << Show(run);
            EXPECT_NEAR(run.events[i].at, expected[i].at, 0.11) << Show(run);
        }

        // Looked at every second of the first minute, as a key wait woken by
        // keys would: the grant stays on the bar and nothing asks to repaint.
        limits = LimitState{};
        limits.settings = {0, true};
        limits.barClock = true;
        for (uint32_t second = 0; second < 60; ++second) {
            const uint32_t now = TicksForSeconds(second);
            fakeTicks = 1000 + now;
            const int32_t left = SecondsLeft();
            const LimitStep step = LookAtLimits(limits, now, sessionClock.elapsedSeconds, left);
            EXPECT_EQ(step.repaintBar, second == 0) << second << " s";
            EXPECT_EQ(limits.shownMinutes, granted) << second << " s";
            EXPECT_EQ(BarMinutes(left, true), granted) << second << " s";
            // Without the limit the record's own time is cut toward zero.
            EXPECT_EQ(BarMinutes(left, false), second == 0 ? granted : granted - 1) << second << " s";
        }
    }
}
