// The door kit's platform pieces: command tail, environment block, tick
// count and free-heap figure.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "doorkit/environment.h"
#include "doorkit/limits.h"
#include "platform/hosted/startup.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/events.h"
#include "records_fixture.h"

using namespace doorkit_test;

namespace {

void Start(std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    DosStartup(static_cast<int>(args.size()), argv.data(), envp.data());
}

std::string Tail() {
    PString t;
    DosCommandTail(t);
    return Str(t);
}

TEST(CommandTail, ArgumentsJoinedWithSingleBlanks) {
    const struct {
        std::vector<std::string> argv;
        std::string tail;
    } cases[] = {
        {{"applydoor"}, ""},
        {{"applydoor", "3"}, "3"},
        {{"applydoor", "3", "9"}, "3 9"},
        {{"applydoor", "3 9"}, "3 9"},
        {{"applydoor", "", "x"}, " x"},
        {{"applydoor", std::string(200, 'a')}, std::string(127, 'a')},  // DOS holds 127 bytes
    };
    for (const auto& c : cases) {
        Start(c.argv, {});
        EXPECT_EQ(Tail(), c.tail) << c.argv.size();
    }
}

TEST(Environment, EntriesInOrderThenFalse) {
    Start({"p"}, {"PATH=/bin", "SYSTEM=C:\\BBS\\", "", "EMPTY=", std::string(300, 'L')});
    PString e;
    std::vector<std::string> seen;
    for (int i = 0; DosEnvironmentEntry(i, e); ++i) seen.push_back(Str(e));
    // The empty entry would end a DOS block early, so it is left out; a
    // longer one reads as its first 255 bytes.
    EXPECT_EQ(seen, (std::vector<std::string>{"PATH=/bin", "SYSTEM=C:\\BBS\\", "EMPTY=", std::string(255, 'L')}));
    EXPECT_FALSE(DosEnvironmentEntry(-1, e));
    EXPECT_FALSE(DosEnvironmentEntry(99, e));
    EXPECT_EQ(e.Length(), 0);
}

TEST(Environment, CopiedAtStartup) {
    std::string entry = "SYSTEM=/a";
    char* envp[] = {entry.data(), nullptr};
    char name[] = "p";
    char* argv[] = {name, nullptr};
    DosStartup(1, argv, envp);
    entry[8] = 'b';
    PString e;
    ASSERT_TRUE(DosEnvironmentEntry(0, e));
    EXPECT_EQ(Str(e), "SYSTEM=/a");
}

// However large the environment, every entry is kept: none after a large
// one is lost (DOS's 32 KB block is the DOS build's alone).
TEST(Environment, EveryEntryIsKeptHoweverLargeTheEnvironment) {
    std::vector<std::string> env;
    for (int i = 0; i < 100; ++i) env.push_back("PAD" + std::to_string(i) + "=" + std::string(1000, 'x'));
    env.push_back("SYSTEM=/bbs/node1");
    env.push_back("APPLY_IDLE_SECONDS=2");
    Start({"p"}, env);
    PString e;
    int n = 0;
    while (DosEnvironmentEntry(n, e)) ++n;
    EXPECT_EQ(n, 102);
    EXPECT_EQ(Str(EnvironmentValue("SYSTEM")), "/bbs/node1");
    EXPECT_EQ(Str(EnvironmentValue("APPLY_IDLE_SECONDS")), "2");
}

// How long the terminal may take no output before the caller counts as
// gone: the idle limit when there is one, else ten minutes.
TEST(OutputStall, IsTheIdleLimitElseTenMinutes) {
    const struct {
        std::vector<std::string> env;
        uint32_t seconds;
    } cases[] = {
        {{"APPLY_IDLE_SECONDS=7"}, 7},
        {{"APPLY_IDLE_SECONDS=86400"}, 86400},
        {{"APPLY_IDLE_SECONDS=0"}, 600},
        {{}, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
        SetOutputStallSeconds(1);
        Start({"p"}, c.env);
        ReadLimitSettings();
        EXPECT_EQ(OutputStallSeconds(), c.seconds);
    }
    SetOutputStallSeconds(0);
}

TEST(TickCount, FollowsLocalTimeSinceMidnight) {
    // Three hours west of UTC, no daylight time: a count taken from UTC
    // would be 196,630 ticks off.
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "ART3", 1);
    tzset();
    SetTickSource(nullptr);  // the time of day read anew, in this zone
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int64_t ticks = BiosTickCount();
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    // 18.2065 ticks a second; allow two seconds for the clock to move on,
    // and the day's wrap.
    int64_t diff = ticks - seconds * kTicksPerDay / 86400;
    if (diff > kTicksPerDay / 2) diff -= kTicksPerDay;
    if (diff < -static_cast<int64_t>(kTicksPerDay) / 2) diff += kTicksPerDay;
    EXPECT_LT(std::abs(diff), 40) << ticks;
    EXPECT_LT(ticks, kTicksPerDay);
}

uint32_t Fixed() { return 1234; }

TEST(TickCount, SourceCanBeSetAndRestored) {
    SetTickSource(Fixed);
    EXPECT_EQ(BiosTickCount(), 1234u);
    SetTickSource(nullptr);
    EXPECT_LT(BiosTickCount(), kTicksPerDay);
}

}  // namespace
