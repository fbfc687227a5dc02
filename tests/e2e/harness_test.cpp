// The end-to-end harness itself: exit codes, output and rendered screens of
// plain shell commands, so a failing program test is never the harness's.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/support/session.h"

using namespace testsupport;

TEST(PtySession, GivesOutputAndExitCode) {
    PtySession s({.argv = {"sh", "-c", "printf 'hello\\n'; exit 3"}});
    EXPECT_EQ(s.WaitExit(), 3);
    EXPECT_NE(s.Output().find("hello"), std::string::npos);
}

TEST(PtySession, SendsKeysAndReportsSignals) {
    PtySession s({.argv = {"sh", "-c", "read x; printf 'got:%s\\n' \"$x\"; sleep 10"}});
    s.Send("abc\r");
    EXPECT_TRUE(s.WaitFor("got:abc"));
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 128 + SIGTERM);
}

TEST(PtySession, AnswersCursorQueries) {
    PtySession s({.argv = {"sh", "-c", "stty raw -echo; printf '\\033[6n'; dd bs=1 count=6 2>/dev/null | od -c"},
                  .cursorRow = 7,
                  .cursorColumn = 3});
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_NE(s.Output().find("7   ;   3   R"), std::string::npos) << s.Output();
}

TEST(TmuxSession, RendersScreenAndGivesExitCode) {
    TempDir dir;
    TmuxSession t({.argv = {"sh", "-c", "printf '\\033[2J\\033[5;10Hmark'; sleep 0.3; exit 7"},
                   .cwd = dir.path(),
                   .columns = 80,
                   .rows = 25});
    ASSERT_TRUE(t.WaitForScreen("mark"));
    auto lines = t.ScreenLines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[4].substr(9, 4), "mark");
    EXPECT_EQ(t.WaitExit(), 7);
}

TEST(TmuxSession, FinalScreenStaysAsTheProgramLeftIt) {
    TmuxSession t(
        {.argv = {"sh", "-c", "for i in $(seq 1 5); do printf '\\nrow%s' $i; done; exit 0"}, .columns = 20, .rows = 5});
    EXPECT_EQ(t.WaitExit(), 0);
    auto lines = t.ScreenLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 4), "row1");
    EXPECT_EQ(lines[4].substr(0, 4), "row5");
}
