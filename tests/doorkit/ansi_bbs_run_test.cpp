// The programs in cp437 mode on a pseudo-terminal, their bytes read by the
// strict ANSI-BBS terminal model: the door's whole session shows the same
// screen as its VT output on a VT model, and nothing outside the ANSI-BBS
// repertoire is sent on any way the programs end.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ansi/probe.h"
#include "records_fixture.h"
#include "tests/console/bbs_term.h"
#include "tests/console/mini_term.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"

using namespace doorkit_test;
using namespace testsupport;

namespace {

class AnsiBbsRun : public ::testing::Test {
protected:
    void SetUp() override {
        config.Text(174, dir.path()).Text(723, dir.path()).Byte(857, 1).Byte(862, 'N').Byte(863, 8).Byte(864, 1);
        config.Byte(1546, 15).Byte(1547, 1).Byte(1548, 14);
        caller.Text(0, "Juan Perez").Text(31, "Buenos Aires").Text(202, "zvk").Byte(214, 10).Byte(760, 1);
        caller.Long(368, 3600).Byte(754, 1).Byte(756, 1).Text(761, "ANS").Byte(765, 1).Long(1114, 38400);
    }
    void WriteRecords() {
        WriteFile(dir / "CONFIG.1", config.bytes());
        WriteFile(dir / "HVDOOR.1", caller.bytes());
    }
    // A cp437 terminal as a BBS leaves it: no locale, the profile by
    // default unless `terminal` names one.
    SessionOptions Options(std::vector<std::string> argv, const std::string& terminal = "") const {
        SessionOptions o;
        o.argv = std::move(argv);
        o.env = {{"LC_ALL", ""},         {"LC_CTYPE", ""},     {"LANG", ""},
                 {"APPLY_CHARSET", ""},  {"APPLY_FOSSIL", ""}, {"APPLY_TRACE", ""},
                 {"APPLY_TERMINAL", ""}, {"APPLY_SCREEN", ""}, {"SYSTEM", dir.path()}};
        if (!terminal.empty()) o.env.push_back({"APPLY_TERMINAL", terminal});
        o.cwd = dir.path();
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }
    static void AnswerAll(PtySession& s) {
        size_t from = 0;
        const int missed = AnswerForm(s, 5000, "\r", from);
        ASSERT_EQ(missed, -1) << "prompt " << missed << "\n" << s.Output();
    }
    // The whole output on the strict model: the first fault, or what else
    // went wrong, or "".
    static std::string Repertoire(const std::string& bytes, BbsTerm& term) {
        term.Feed(bytes);
        if (!term.faults.empty()) return term.faults.front();
        if (term.wrapScrolls != 0) return "the bottom-right cell was written";
        return "";
    }
    static std::string Applydoor() { return BuildDir() + "/applydoor"; }

    TempDir dir;
    RecordImage config = ConfigImage();
    RecordImage caller = CallerImage();
};

// A VT model cell as a DOS attribute (light grey on black for the
// terminal's default colours).
uint8_t DosAttr(const MiniTerm::Cell& c) {
    static const uint8_t kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    uint8_t fg = 7, bg = 0;
    if (c.fg >= 30 && c.fg <= 37) fg = kDos[c.fg - 30];
    if (c.fg >= 90 && c.fg <= 97) fg = static_cast<uint8_t>(kDos[c.fg - 90] | 8);
    if (c.bg >= 40 && c.bg <= 47) bg = kDos[c.bg - 40];
    return static_cast<uint8_t>(bg << 4 | fg | (c.blink ? 0x80 : 0));
}

// The start-up query of the terminal, as the door sends it to one that
// answers; one that does not is sent the first burst alone.
std::string TerminalQuery() {
    uint8_t q[TerminalProbe::kQueryBytes];
    return std::string(reinterpret_cast<const char*>(q), static_cast<size_t>(TerminalProbe::Query(q)));
}
std::string FirstQuery() {
    uint8_t q[TerminalProbe::kQueryBytes];
    return std::string(reinterpret_cast<const char*>(q), static_cast<size_t>(TerminalProbe::FirstQuery(q)));
}

// The VT model takes no query: it and any later cursor request left out.
std::string WithoutCursorQuery(std::string s) {
    if (s.rfind(TerminalQuery(), 0) == 0) s.erase(0, TerminalQuery().size());
    for (size_t at = s.find("\x1b[6n"); at != std::string::npos; at = s.find("\x1b[6n", at)) s.erase(at, 4);
    return s;
}

TEST_F(AnsiBbsRun, WholeDoorSessionShowsTheScreenTheVtOutputShows) {
    WriteRecords();
    std::string bytes[2];
    const char* const profiles[2] = {"ansi-bbs", "vt"};
    for (int p = 0; p < 2; ++p) {
        unlink((dir / "applys.txt").c_str());
        PtySession s(Options({Applydoor(), "1"}, profiles[p]));
        AnswerAll(s);
        ASSERT_EQ(s.WaitExit(), 0) << profiles[p] << "\n" << s.Output();
        bytes[p] = s.Output();
    }
    BbsTerm bbs(80, 25, false);
    ASSERT_EQ(Repertoire(bytes[0], bbs), "");
    EXPECT_GT(bbs.lineScrolls, 0) << "the form never scrolled at the bottom";
    MiniTerm vt(80, 25, false);
    vt.Feed(WithoutCursorQuery(bytes[1]));
    ASSERT_TRUE(vt.faults.empty()) << vt.faults.front();
    // The VT output really is the other one: it scrolls with a region.
    EXPECT_NE(bytes[1].find("\x1b[3;25r"), std::string::npos);
    std::string shown;
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            // The free-memory figure is the process's own: the two runs need
            // not hold the same.
            if (y == 1 && x >= 76) continue;
            const BbsTerm::Cell a = bbs.At(x, y);
            const MiniTerm::Cell v = vt.At(x, y);
            if (a.cp == ' ' && v.cp == ' ') {
                EXPECT_EQ(a.attr & 0x70, DosAttr(v) & 0x70) << "background at " << x << "," << y;
            } else {
                EXPECT_EQ(a.cp, v.cp) << "at " << x << "," << y;
                EXPECT_EQ(a.attr, DosAttr(v)) << "at " << x << "," << y;
            }
            shown += static_cast<char>(a.cp);
        }
        shown += '\n';
    }
    EXPECT_EQ(bbs.x, vt.x);
    EXPECT_EQ(bbs.y, vt.y);
    // The bar, the thanks line and the end of the answers are on screen.
    EXPECT_EQ(shown.rfind("Juan Perez", 0), 0u) << shown;
    EXPECT_NE(shown.find("fin"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Your Apply has saved"), std::string::npos) << shown;
}

// The process state letter of /proc/PID/stat ('T' stopped).
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

TEST_F(AnsiBbsRun, NothingOutsideTheRepertoireOnAnyPath) {
    enum class Do { Nothing, Answer, CtrlC, HangUp, StopAndContinue };
    const struct {
        const char* name;
        bool local;         // applylocal instead of applydoor 1
        int configSize;     // 0: the whole record
        long modemSpeed;    // a modem without a FOSSIL driver stops the door
        bool noNode;        // no argument: the fatal start-up screen
        bool answerCursor;  // the terminal answers the cursor report
        Do action;
        int status;         // -1: not checked (the terminal went away)
        const char* shown;  // on screen somewhere
    } cases[] = {
        {"fatal start-up screen", false, 0, 0, true, true, Do::Nothing, 0, "Usage"},
        {"missing-driver line", false, 0, 28800, false, true, Do::Nothing, 0, "no Fossil Driver"},
        {"run-time error stop", false, 9999, 0, false, true, Do::Nothing, 100, "Runtime error 100 at "},
        {"Ctrl-C", false, 0, 0, false, true, Do::CtrlC, 255, "^C"},
        {"hang-up", false, 0, 0, false, true, Do::HangUp, -1, "Handle:"},
        {"stop and continue", false, 0, 0, false, true, Do::StopAndContinue, 255, "Handle:"},
        {"whole door session", false, 0, 0, false, true, Do::Answer, 0, "Your Apply has saved"},
        {"applylocal", true, 0, 0, false, true, Do::Answer, 0, "Your Apply has saved"},
        {"applylocal, no cursor report", true, 0, 0, false, false, Do::Answer, 0, "Your Apply has saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cfg = config.bytes();
        if (c.configSize != 0) cfg.resize(static_cast<size_t>(c.configSize));
        RecordImage withModem = config;
        if (c.modemSpeed != 0) cfg = withModem.Long(858, static_cast<int32_t>(c.modemSpeed)).bytes();
        WriteFile(dir / "CONFIG.1", cfg);
        WriteFile(dir / "HVDOOR.1", caller.bytes());
        std::vector<std::string> argv = {c.local ? BuildDir() + "/applylocal" : Applydoor()};
        if (!c.local && !c.noNode) argv.push_back("1");
        SessionOptions o = Options(argv);  // no APPLY_TERMINAL: cp437 means ansi-bbs
        if (!c.answerCursor) o.cursorRow = o.cursorColumn = 0;
        PtySession s(o);
        int status = -2;
        switch (c.action) {
        case Do::Nothing: status = s.WaitExit(); break;
        case Do::Answer:
            AnswerAll(s);
            status = s.WaitExit();
            break;
        case Do::CtrlC:
            ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
            s.Send("ab\x03");
            status = s.WaitExit();
            break;
        case Do::HangUp:
            ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
            {
                const size_t typed = s.Output().size();
                s.Send("ab");
                ASSERT_TRUE(s.WaitFor("ab", 5000, typed)) << s.Output();
            }
            s.CloseTerminal();
            status = s.WaitExit();
            break;
        case Do::StopAndContinue: {
            ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
            s.Send("ab");
            ASSERT_TRUE(s.WaitFor("\nab")) << s.Output();
            // The kernel discards SIGTSTP for a process group with no
            // parent in the session, as here: SIGSTOP stops it then.
            s.Signal(SIGTSTP);
            if (!WaitUntil([&] { return ProcessState(s.pid()) == 'T'; }, 300)) s.Signal(SIGSTOP);
            ASSERT_TRUE(WaitUntil([&] { return ProcessState(s.pid()) == 'T'; }));
            const size_t mark = s.Output().size();
            s.Signal(SIGCONT);
            EXPECT_TRUE(s.WaitFor("Handle:", 5000, mark)) << s.Output().substr(mark);
            EXPECT_TRUE(s.WaitFor("\nab", 5000, mark)) << s.Output().substr(mark);
            EXPECT_NE(s.Output().find("\x1b[2J\x1b[H", mark), std::string::npos) << "no repaint";
            s.Send("\x03");
            status = s.WaitExit();
            break;
        }
        }
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status) << s.Output();
        }
        const std::string out = s.Output();
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        BbsTerm term(80, 25, false);
        EXPECT_EQ(Repertoire(out, term), "") << out;
        // The terminal query comes first; unanswered, its first burst alone,
        // and the screen is cleared.
        if (c.answerCursor) {
            EXPECT_EQ(out.rfind(TerminalQuery(), 0), 0u);
        } else {
            EXPECT_EQ(out.find(FirstQuery() + "\x1b[0;37;40m\x1b[2J\x1b[H"), 0u) << out;
        }
    }
}

TEST_F(AnsiBbsRun, UnknownTerminalIsRefusedBeforeAnythingIsShown) {
    WriteRecords();
    for (const char* bad : {"ansi", "vt100", "bbs"}) {
        SessionOptions o = Options({"/bin/sh", "-c", Applydoor() + " 1 2>err.txt"}, bad);
        PtySession s(o);
        EXPECT_EQ(s.WaitExit(), 1) << bad << "\n" << s.Output();
        EXPECT_EQ(s.Output(), "") << bad;
        EXPECT_EQ(ReadFile(dir / "err.txt"), std::string("applydoor: APPLY_TERMINAL=") + bad + ": ansi-bbs or vt\n");
    }
}

}  // namespace
