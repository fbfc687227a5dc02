// The door's start-up query of the caller's terminal, on a pseudo-terminal
// that answers as terminals do (or late, or not at all, or with a row no
// screen has): what the door takes from it (the trace's note, the report
// line, the charset of what it sends) and that no answer ends up as keys in
// applys.txt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "records_fixture.h"
#include "tests/console/bbs_term.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"

using namespace doorkit_test;
using namespace testsupport;

namespace {

class TerminalQueryRun : public ::testing::Test {
protected:
    void SetUp() override {
        config.Text(174, dir.path()).Text(723, dir.path()).Byte(857, 1).Byte(862, 'N').Byte(863, 8).Byte(864, 1);
        caller.Text(0, "Juan Perez").Text(31, "Buenos Aires").Text(202, "zvk").Byte(214, 10);
        caller.Long(368, 3600).Byte(754, 1).Byte(756, 1).Text(761, "ANS").Byte(765, 1).Long(1114, 38400);
        WriteFile(dir / "CONFIG.1", config.bytes());
        WriteFile(dir / "HVDOOR.1", caller.bytes());
    }

    TempDir dir;
    RecordImage config = ConfigImage();
    RecordImage caller = CallerImage();
};

// The trace's note of the query, "" when there is none.
std::string QueryNote(const std::string& trace) {
    const size_t at = trace.find("# terminal query: ");
    if (at == std::string::npos) return "";
    const size_t from = at + 18;
    return trace.substr(from, trace.find('\n', from) - from);
}

TEST_F(TerminalQueryRun, TheAnswersChooseTheCharsetAndNoneBecomesKeys) {
    const struct {
        const char* name;
        bool cp437;         // the terminal moves two columns for a 2-byte character
        int cursorRow;      // 0: it never answers
        int answerDelayMs;  // its answers come this late
        int answerRow;      // -1: its cursor's row
        int rows;
        const char* charsetSetting;
        const char* lang;
        const char* note;      // the trace's
        const char* reported;  // the report's terminal line, "" none
        bool utf8;             // what the door sends
    } cases[] = {
        {"UTF-8 terminal", false, 1, 0, -1, 25, "auto", "", "80x25 utf8 no-region (4 of 4 answers)",
         "terminal=80x25,utf8,no-region\n", true},
        {"CP437 terminal, a UTF-8 locale", true, 1, 0, -1, 25, "auto", "C.UTF-8",
         "80x25 cp437 no-region (4 of 4 answers)", "terminal=80x25,cp437,no-region\n", false},
        {"fixed utf8 on a CP437 terminal", true, 1, 0, -1, 25, "utf8", "", "80x25 cp437 no-region (4 of 4 answers)",
         "terminal=80x25,cp437,no-region\n", true},
        {"late answers: the locale's", false, 1, 400, -1, 25, "auto", "C.UTF-8", "unanswered (0 of 4 answers)", "",
         true},
        {"no answer: the named fallback", false, 0, 0, -1, 25, "auto:cp437", "C.UTF-8", "unanswered (0 of 4 answers)",
         "", false},
        {"300 rows: no height", false, 1, 0, -1, 300, "auto", "", "80x0 utf8 no-region (4 of 4 answers)",
         "terminal=80x0,utf8,no-region\n", true},
        {"row 0 in every answer", true, 1, 0, 0, 25, "auto", "", "80x0 cp437 no-region (4 of 4 answers)",
         "terminal=80x0,cp437,no-region\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((dir / "applys.txt").c_str());
        unlink((dir / "trace.txt").c_str());
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        SessionOptions o;
        o.argv = {BuildDir() + "/applydoor", "1"};
        o.env = {{"LC_ALL", ""},
                 {"LC_CTYPE", ""},
                 {"LANG", c.lang},
                 {"APPLY_TERMINAL", ""},
                 {"APPLY_SCREEN", ""},
                 {"APPLY_FOSSIL", ""},
                 {"SYSTEM", dir.path()},
                 {"APPLY_REPORT_FD", "3"},
                 {"APPLY_CHARSET", c.charsetSetting},
                 {"APPLY_TRACE", dir / "trace.txt"}};
        o.cwd = dir.path();
        o.rows = c.rows;
        o.cursorRow = c.cursorRow;
        o.cursorColumn = 1;
        o.cp437 = c.cp437;
        o.answerDelayMs = c.answerDelayMs;
        o.answerRow = c.answerRow;
        o.passFds = {{report[1], 3}};
        PtySession s(o);
        close(report[1]);
        size_t from = 0;
        EXPECT_EQ(AnswerForm(s, 5000, "\r", from), -1) << s.Output();
        EXPECT_EQ(s.WaitExit(), 0) << s.Output();
        std::string reported;
        char buf[256];
        for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) reported.append(buf, static_cast<size_t>(n));
        close(report[0]);

        EXPECT_EQ(ReadFile(dir / "applys.txt"), ReferenceBlock());
        EXPECT_EQ(QueryNote(ReadFile(dir / "trace.txt")), c.note);
        EXPECT_EQ(reported, std::string(c.reported) + "0 saved at=0\n");
        // The typed n with tilde (CP437 A4h) echoed as the door sends it.
        const std::string out = s.Output();
        EXPECT_EQ(out.find("Pe\xc3\xb1"
                           "a") != std::string::npos,
                  c.utf8)
            << out;
        EXPECT_EQ(out.find("Pe\xa4"
                           "a") != std::string::npos,
                  !c.utf8)
            << out;
    }
}

// A pseudo-terminal with no window size (a serial line, a relay that was
// not told one) whose terminal answers its height: the door's screen has
// those rows, so the form runs down to the terminal's bottom row and its
// title is still on screen at the end, below the bar.
TEST_F(TerminalQueryRun, TheAnsweredHeightIsTheScreensRows) {
    for (const int rows : {40, 50}) {
        SCOPED_TRACE(rows);
        unlink((dir / "applys.txt").c_str());
        unlink((dir / "trace.txt").c_str());
        SessionOptions o;
        o.argv = {BuildDir() + "/applydoor", "1"};
        o.env = {{"LC_ALL", ""},         {"LC_CTYPE", ""},          {"LANG", ""},
                 {"APPLY_TERMINAL", ""}, {"APPLY_SCREEN", ""},      {"APPLY_FOSSIL", ""},
                 {"SYSTEM", dir.path()}, {"APPLY_CHARSET", "auto"}, {"APPLY_TRACE", dir / "trace.txt"}};
        o.cwd = dir.path();
        o.windowSize = false;
        o.rows = rows;
        o.cursorRow = 1;
        o.cursorColumn = 1;
        o.cp437 = true;
        PtySession s(o);
        size_t from = 0;
        EXPECT_EQ(AnswerForm(s, 5000, "\r", from), -1) << s.Output();
        EXPECT_EQ(s.WaitExit(), 0) << s.Output();
        EXPECT_EQ(ReadFile(dir / "applys.txt"), ReferenceBlock());
        EXPECT_EQ(QueryNote(ReadFile(dir / "trace.txt")),
                  "80x" + std::to_string(rows) + " cp437 no-region (4 of 4 answers)");

        BbsTerm term(80, rows, false);
        term.Feed(s.Output());
        ASSERT_TRUE(term.faults.empty()) << term.faults.front();
        EXPECT_EQ(term.wrapScrolls, 0);
        std::vector<std::string> shown;
        for (int y = 1; y <= rows; ++y) {
            std::string line;
            for (int x = 1; x <= 80; ++x) line += static_cast<char>(term.At(x, y).cp);
            shown.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        }
        std::string screen;
        for (const std::string& line : shown) screen += line + "\n";
        // The bar in rows 1 and 2; the form from row 3, its title still
        // there; its last lines and the cursor on the bottom rows, which a
        // 25-row screen does not have.
        EXPECT_EQ(shown[0].rfind("Juan Perez", 0), 0u) << screen;
        EXPECT_EQ(shown[1].rfind("Buenos Aires", 0), 0u) << screen;
        EXPECT_NE(shown[2].find("A p p l y"), std::string::npos) << screen;
        int saved = 0;
        for (int y = 1; y <= rows; ++y)
            if (shown[y - 1].find("Your Apply has saved") != std::string::npos) saved = y;
        EXPECT_GT(saved, 25) << screen;
        EXPECT_GT(term.y, 25) << screen;
        EXPECT_LE(term.y, rows) << screen;
    }
}

}  // namespace
