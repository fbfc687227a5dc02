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

// Where a terminal of 80x25 (or 80x300) puts the cursor by the time of each
// request in the bytes.
TEST(PtyCursor, AnswersWhereTheTerminalHasItsCursor) {
    const struct {
        const char* name;
        std::string_view bytes;
        int rows;
        bool cp437;
        std::vector<std::pair<int, int>> answers;  // row, column
        bool regions = true;
    } cases[] = {
        {"text and CR LF", "ab\r\ncd\x1b[6n", 25, false, {{4, 3}}},
        {"far move clamps", "\x1b[999;999H\x1b[6n", 25, false, {{25, 80}}},
        {"tall screen", "\x1b[999;999H\x1b[6n", 300, false, {{300, 80}}},
        {"region homes", "\x1b[2;2H\x1b[1;2r\x1b[6n\x1b[r\x1b[6n", 25, false, {{1, 1}, {1, 1}}},
        {"one-row region ignored", "\x1b[2;2H\x1b[3;3r\x1b[6n", 25, false, {{2, 2}}},
        {"no regions: DECSTBM ignored", "\x1b[2;2H\x1b[1;2r\x1b[6n", 25, false, {{2, 2}}, false},
        {"UTF-8 e-acute", "\x1b[s\x1b[5;5H\x1b[u\xc3\xa9\x1b[6n", 25, false, {{3, 2}}},
        {"CP437 e-acute", "\x1b[s\x1b[5;5H\x1b[u\xc3\xa9\x1b[6n", 25, true, {{3, 3}}},
        {"ESC 7 / ESC 8",
         "\x1b"
         "7\x1b[9;9H\x1b"
         "8\x1b[6n",
         25,
         false,
         {{3, 1}}},
        {"pending wrap", "\x1b[1;79Hxy\x1b[6nz\x1b[6n", 25, false, {{1, 80}, {2, 2}}},
        {"LF at the bottom stays", "\x1b[25;1H\n\n\x1b[6n", 25, false, {{25, 1}}},
        {"LF at a region's bottom", "\x1b[5;10r\x1b[10;1H\n\x1b[6n", 25, false, {{10, 1}}},
        {"relative moves", "\x1b[10;10H\x1b[2A\x1b[3C\x1b[B\x1b[20D\x1b[6n", 25, false, {{9, 1}}},
        {"private modes leave it", "\x1b[?25l\x1b[?7h\x1b[6n", 25, false, {{3, 1}}},
    };
    for (const auto& c : cases) {
        PtyCursor cursor(80, c.rows, 3, 1, c.cp437, c.regions);
        std::vector<std::pair<int, int>> answers;
        for (unsigned char b : c.bytes)
            if (cursor.Feed(b)) answers.emplace_back(cursor.row(), cursor.column());
        EXPECT_EQ(answers, c.answers) << c.name;
    }
}

// The terminal's own answers reach the program, after the program's moves.
TEST(PtySession, AnswersFromTheTrackedCursor) {
    PtySession s({.argv = {"sh", "-c",
                           "stty raw -echo; printf '\\033[999;999H\\033[6n'; dd bs=1 count=8 2>/dev/null | od -An -c"},
                  .columns = 80,
                  .rows = 40,
                  .cursorRow = 1,
                  .cursorColumn = 1});
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_NE(s.Output().find("4   0   ;   8   0   R"), std::string::npos) << s.Output();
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
