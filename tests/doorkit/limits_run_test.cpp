// applydoor's idle and time limits run for real on a pseudo-terminal (the
// output bytes and their timing) or in tmux (the status bar as shown).
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "records_fixture.h"
#include "tests/support/session.h"

using namespace doorkit_test;
using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

// The closing lines in CP437, as the door sends them with APPLY_CHARSET=cp437.
const std::string kIdleLine = "\xAF Sesi\xA2n cerrada por inactividad. \xAF";
const std::string kTimeLine = "\xAF Tu tiempo se termin\xA2. \xAF";

// The bytes between the end of `after` and `line` are a single line end (and
// the warning BEL): the line is on the next row.
bool OnTheNextRow(const std::string& out, const std::string& after, const std::string& line) {
    const size_t a = out.rfind(after);
    const size_t b = out.find(line);
    if (a == std::string::npos || b == std::string::npos || b < a + after.size()) return false;
    const std::string between = out.substr(a + after.size(), b - a - after.size());
    return between.find_first_not_of("\r\n\x07") == std::string::npos && between.find('\n') == between.rfind('\n') &&
           between.find('\n') != std::string::npos && out.compare(b + line.size(), 2, "\r\n") == 0;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

class LimitsRun : public ::testing::Test {
protected:
    void SetUp() override {
        config.Text(174, dir.path()).Text(723, dir.path()).Byte(862, 'N').Byte(863, 8).Byte(864, 1);
        config.Byte(1546, 15).Byte(1547, 1).Byte(1548, 14);
        caller.Text(0, "Juan Perez").Text(31, "Buenos Aires").Byte(214, 10);
        caller.Long(368, 3600).Byte(754, 1).Byte(756, 1).Text(761, "ANS").Byte(765, 1).Long(1114, 38400);
    }

    void Write() {
        WriteFile(dir / "CONFIG.1", config.bytes());
        WriteFile(dir / "HVDOOR.1", caller.bytes());
    }

    SessionOptions Options(std::vector<std::pair<std::string, std::string>> env, const char* charset = "cp437") {
        Write();
        SessionOptions o;
        o.argv = {BuildDir() + "/applydoor", "1"};
        o.env = {{"APPLY_FOSSIL", ""},     {"APPLY_TRACE", ""},     {"APPLY_IDLE_SECONDS", ""},
                 {"APPLY_TIME_LIMIT", ""}, {"APPLY_REPORT_FD", ""}, {"APPLY_CHARSET", charset},
                 {"SYSTEM", dir.path()}};
        o.env.insert(o.env.end(), env.begin(), env.end());
        o.cwd = dir.path();
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }

    bool Applied() { return FileExists(dir / "applys.txt"); }

    TempDir dir;
    RecordImage config = ConfigImage();
    RecordImage caller = CallerImage();
};

}  // namespace

TEST_F(LimitsRun, IdleCallerIsSignedOffWithNothingWritten) {
    PtySession s(Options({{"APPLY_IDLE_SECONDS", "2"}}));
    ASSERT_TRUE(s.WaitFor("Handle:"));
    const auto asked = Clock::now();
    s.Send("Juan");  // typed, then left: the line is not saved either
    // Not before the limit; the wait's deadline, twice the limit and a second,
    // leaves a loaded machine its time.
    EXPECT_EQ(s.WaitExit(5000), 0) << s.Output();
    EXPECT_GT(Since(asked), 1.8);
    // Below the half-typed answer, on the next row of the window.
    EXPECT_TRUE(OnTheNextRow(s.Output(), "Juan", kIdleLine)) << s.Output();
    EXPECT_FALSE(Applied());
}

TEST_F(LimitsRun, AnyKeyResetsTheIdleWait) {
    const struct {
        const char* name;
        std::string key;
    } cases[] = {
        {"a letter", "x"},
        {"F1, which the form ignores", "\x1bOP"},
        {"Alt+x", "\x1bx"},
        {"an arrow", "\x1b[A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s(Options({{"APPLY_IDLE_SECONDS", "2"}}));
        ASSERT_TRUE(s.WaitFor("Handle:"));
        const auto asked = Clock::now();
        for (int i = 0; i < 4; ++i) {  // a key every second: twice the limit in all
            s.Drain(1000);
            s.Send(c.key);
        }
        s.Drain(300);
        EXPECT_EQ(s.Output().find(kIdleLine), std::string::npos) << "ended while keys came";
        const double lastKey = Since(asked) - 0.3;
        EXPECT_EQ(s.WaitExit(5000), 0);
        EXPECT_GT(Since(asked) - lastKey, 1.7) << "the wait did not start again at the last key";
        EXPECT_NE(s.Output().find(kIdleLine), std::string::npos);
        EXPECT_FALSE(Applied());
    }
}

TEST_F(LimitsRun, TheWarningBelComesOnceHalfwayAndAKeyKeepsTheSession) {
    PtySession s(Options({{"APPLY_IDLE_SECONDS", "4"}}));
    ASSERT_TRUE(s.WaitFor("Handle:"));
    const size_t from = s.Output().size();
    const auto asked = Clock::now();
    ASSERT_TRUE(s.WaitFor("\x07", 5000, from));
    EXPECT_GT(Since(asked), 1.9);
    s.Drain(800);
    EXPECT_EQ(Count(s.Output().substr(from), "\x07"), 1u);
    const std::string screenBefore = s.Output().substr(from);
    EXPECT_EQ(screenBefore, "\x07") << "the warning changed the screen";
    s.Send("a");  // at about 2.8 s: still there
    const auto key = Clock::now();
    s.Drain(1600);  // past the first stretch's end
    EXPECT_EQ(s.Output().find(kIdleLine), std::string::npos);
    EXPECT_EQ(Count(s.Output().substr(from), "\x07"), 1u) << "a second BEL before its time";
    ASSERT_TRUE(s.WaitFor(kIdleLine, 9000, from));
    EXPECT_GT(Since(key), 3.9);
    EXPECT_EQ(Count(s.Output().substr(from), "\x07"), 2u) << "one BEL for each idle stretch";
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(LimitsRun, TimeLimitEndsTheSessionOnlyWhenOn) {
    caller.Long(368, 2);
    {
        PtySession s(Options({{"APPLY_TIME_LIMIT", "on"}}));
        ASSERT_TRUE(s.WaitFor("Handle:"));
        EXPECT_EQ(s.WaitExit(5000), 0) << s.Output();
        EXPECT_TRUE(OnTheNextRow(s.Output(), "Handle:\r\n", kTimeLine)) << s.Output();
        EXPECT_FALSE(Applied());
    }
    for (const char* off : {"off", ""}) {
        SCOPED_TRACE(std::string("APPLY_TIME_LIMIT='") + off + "'");
        PtySession s(Options({{"APPLY_TIME_LIMIT", off}}));
        ASSERT_TRUE(s.WaitFor("Handle:"));
        s.Drain(3500);
        EXPECT_EQ(s.WaitExit(0), kTimedOut) << "the door ended with the limit off";
        EXPECT_EQ(s.Output().find(kTimeLine), std::string::npos);
    }
}

// Rounded up under the time limit: 62 s read 2 minutes until 60 s are left.
TEST_F(LimitsRun, TheBarCountsTheMinutesDown) {
    caller.Long(368, 62);
    SessionOptions o = Options({{"APPLY_TIME_LIMIT", "on"}}, "utf8");
    o.cursorRow = 0;
    TmuxSession t(o);
    ASSERT_TRUE(t.WaitForScreen("Handle:"));
    const auto asked = Clock::now();
    EXPECT_EQ(t.ScreenLines().at(0).substr(42, 17), "Left: 2          ");
    ASSERT_TRUE(t.WaitForScreen("Left: 1", 5000)) << t.Screen();
    EXPECT_GT(Since(asked), 0.5);
    EXPECT_FALSE(t.Dead());
}

// The grant itself stays on the bar once the repaints have begun.
TEST_F(LimitsRun, AFreshGrantKeepsItsMinutesOnTheBar) {
    caller.Long(368, 180);
    SessionOptions o = Options({{"APPLY_TIME_LIMIT", "on"}}, "utf8");
    o.cursorRow = 0;
    TmuxSession t(o);
    ASSERT_TRUE(t.WaitForScreen("Handle:"));
    EXPECT_EQ(t.ScreenLines().at(0).substr(42, 17), "Left: 3          ");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(t.ScreenLines().at(0).substr(42, 17), "Left: 3          ") << t.Screen();
    EXPECT_FALSE(t.Dead());
}

TEST_F(LimitsRun, WithNoCallerNameTheBarKeepsItsTimeAndTheLimitHolds) {
    caller.Text(0, "").Long(368, 2);
    SessionOptions o = Options({{"APPLY_TIME_LIMIT", "on"}}, "utf8");
    o.argv = {"sh", "-c", "\"$@\"; printf \"[exit %d]\" $?; exec sleep 60", "sh", BuildDir() + "/applydoor", "1"};
    o.cursorRow = 0;
    TmuxSession t(o);
    ASSERT_TRUE(t.WaitForScreen("Handle:"));
    const std::string first = t.ScreenLines().at(0);
    ASSERT_TRUE(t.WaitForScreen("[exit 0]", 4000)) << t.Screen();
    // Mode 3 paints only the free memory without a name: the time left as
    // painted at start-up stays.
    EXPECT_EQ(t.ScreenLines().at(0).substr(0, 60), first.substr(0, 60));
    EXPECT_NE(t.Screen().find("Tu tiempo se termin\xC3\xB3."), std::string::npos);
}

TEST_F(LimitsRun, ASessionStartedJustBeforeMidnightEndsOnTime) {
    caller.Long(368, 4);
    // A time zone that makes it 23:59:59 local time now.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long utc = now.tv_sec % 86400;
    long offset = utc - 86399;  // local = UTC - offset (POSIX sign)
    if (offset <= -43200) offset += 86400;
    const long a = offset < 0 ? -offset : offset;
    char tz[48];
    snprintf(tz, sizeof tz, "XX%s%ld:%02ld:%02ld", offset < 0 ? "-" : "+", a / 3600, a / 60 % 60, a % 60);
    PtySession s(Options({{"APPLY_TIME_LIMIT", "on"}, {"TZ", tz}}));
    const auto started = Clock::now();
    ASSERT_TRUE(s.WaitFor("Handle:"));
    EXPECT_EQ(s.WaitExit(9000), 0) << "TZ=" << tz;
    EXPECT_GT(Since(started), 3.0) << "TZ=" << tz;
    EXPECT_NE(s.Output().find(kTimeLine), std::string::npos);
}

// Summer time starting or ending a moment into the session (the local
// clock an hour on or back): the session's clock does not jump with it, so
// the caller keeps the hour granted, and the next key is just a key.
TEST_F(LimitsRun, ALocalClockThatJumpsAnHourTakesNoTime) {
    caller.Long(368, 3600);
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "summer time starts" : "summer time ends");
        // A zone of UTC in winter and UTC+1 in summer (day numbers from 0,
        // leap days counted), with the change two seconds from now.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const time_t change = now.tv_sec + 2;
        // A change to summer time is given in winter time, the one back in
        // summer time.
        const time_t local = forward ? change : change + 3600;
        tm at{};
        gmtime_r(&local, &at);
        const int otherDay = (at.tm_yday + 180) % 365;
        char rule[96];
        if (forward)
            snprintf(rule, sizeof rule, "XXX0YYY,%d/%02d:%02d:%02d,%d/0", at.tm_yday, at.tm_hour, at.tm_min, at.tm_sec,
                     otherDay);
        else
            snprintf(rule, sizeof rule, "XXX0YYY,%d/0,%d/%02d:%02d:%02d", otherDay, at.tm_yday, at.tm_hour, at.tm_min,
                     at.tm_sec);
        PtySession s(Options({{"APPLY_TIME_LIMIT", "on"}, {"TZ", rule}}));
        ASSERT_TRUE(s.WaitFor("Handle:")) << "TZ=" << rule;
        // Past the change (the clock is read by the second).
        ASSERT_TRUE(WaitUntil(
            [&] {
                timespec t{};
                clock_gettime(CLOCK_REALTIME, &t);
                return t.tv_sec > change;
            },
            5000));
        const size_t from = s.Output().size();
        s.Send("x");
        ASSERT_TRUE(s.WaitFor("x", 2000, from)) << "TZ=" << rule;
        s.Drain(300);
        EXPECT_EQ(s.Output().find(kTimeLine), std::string::npos) << "TZ=" << rule;
        s.Send("\x03");
        EXPECT_EQ(s.WaitExit(), 255) << "TZ=" << rule;
    }
}

TEST_F(LimitsRun, BadValuesAreRefusedBeforeAnythingIsShown) {
    const struct {
        const char* name;
        const char* value;
        const char* shown = nullptr;  // the value as the line shows it, when not as it is
    } cases[] = {
        {"APPLY_IDLE_SECONDS", "abc"},
        {"APPLY_IDLE_SECONDS", "-5"},
        {"APPLY_IDLE_SECONDS", "86401"},
        {"APPLY_TIME_LIMIT", "maybe"},
        {"APPLY_TIME_LIMIT", "1"},
        {"APPLY_SCREEN", "80by25"},
        {"APPLY_SCREEN", "132x43"},
        {"APPLY_CHARSET", "latin1"},
        {"APPLY_ADAPTER", "hercules"},
        {"APPLY_VIDEO_MODE", "9"},
        {"APPLY_VIDEO_MODE", "37"},
        {"APPLY_FOSSIL", "1=/dev/null,bad"},
        {"APPLY_FOSSIL", "0=/dev/null"},
        {"APPLY_FOSSIL", "1=/dev/a,1=/dev/b"},
        {"APPLY_TEST_DOS_FAULT", "open"},
        {"APPLY_REPORT_FD", "1"},
        {"APPLY_REPORT_FD", "x"},
        {"APPLY_REPORT_FD", "999"},
        // Control characters in a value neither end the line nor reach the
        // terminal: a line feed, an escape sequence, C1 CSI raw and as UTF-8.
        {"APPLY_SCREEN", "80x25\nAPPLY_OK=1", "80x25\\x0AAPPLY_OK=1"},
        {"APPLY_CHARSET", "\x1b]0;owned\x07\x7f", "\\x1B]0;owned\\x07\\x7F"},
        {"APPLY_TERMINAL",
         "vt\x9b"
         "2J\xc2\x9b"
         "2J\xc3\xb1",
         "vt\\x9B2J\\xC2\\x9B2J\xc3\xb1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        PtySession s(Options({{c.name, c.value}}));
        EXPECT_EQ(s.WaitExit(), 1);
        const std::string& out = s.Output();
        EXPECT_EQ(out.rfind("applydoor: " + std::string(c.name) + "=" + (c.shown ? c.shown : c.value) + ": ", 0), 0u)
            << out;
        EXPECT_EQ(Count(out, "\n"), 1u) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << "something was painted: " << out;
    }
    // Good values of the same settings start the form.
    PtySession s(Options({{"APPLY_IDLE_SECONDS", "0"},
                          {"APPLY_TIME_LIMIT", "OFF"},
                          {"APPLY_SCREEN", "80x25"},
                          {"APPLY_VIDEO_MODE", "3"},
                          {"APPLY_ADAPTER", "ega-color"}}));
    EXPECT_TRUE(s.WaitFor("Handle:")) << s.Output();
}

// The key wait sleeps: over five idle seconds the door wakes for the
// deadlines only, not once per poll interval.
TEST_F(LimitsRun, AnIdleWaitWakesAHandfulOfTimes) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    caller.Long(368, 3600);
    // The leak checker of a sanitizer build cannot run under a tracer.
    SessionOptions o =
        Options({{"APPLY_IDLE_SECONDS", "30"}, {"APPLY_TIME_LIMIT", "on"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    o.argv.insert(o.argv.begin(),
                  {"/usr/bin/strace", "-f", "-qq", "-o", dir / "trace", "-e",
                   "trace=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,nanosleep,clock_nanosleep"});
    PtySession s(o);
    ASSERT_TRUE(s.WaitFor("Handle:", 10000));
    const size_t before = Count(ReadFile(dir / "trace"), "\n");
    s.Drain(5000);
    const size_t during = Count(ReadFile(dir / "trace"), "\n") - before;
    std::cout << "wake-ups in a 5 s idle wait: " << during << "\n";
    EXPECT_LE(during, 3u) << ReadFile(dir / "trace");
    s.Send("\x03");
    EXPECT_EQ(s.WaitExit(), 255);
}
