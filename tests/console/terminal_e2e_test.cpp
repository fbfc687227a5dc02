// The console demo on a real terminal: inside tmux, which renders the screen
// as a terminal does, and on a pseudo-terminal for hang-up and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/session.h"

using testsupport::PtySession;
using testsupport::SessionOptions;
using testsupport::TmuxSession;
using testsupport::WaitUntil;

namespace {

std::string Demo() { return testsupport::BuildDir() + "/tests/console/console_demo"; }

// Rows as tmux renders them, trailing blanks cut (a rubout leaves blanks).
std::vector<std::string> Rows(TmuxSession& t) {
    auto lines = t.ScreenLines();
    for (auto& l : lines)
        while (!l.empty() && l.back() == ' ') l.pop_back();
    return lines;
}

// The demo under a shell that shows its exit status once it ends.
std::vector<std::string> DemoThenStatus(const std::string& args, const std::string& after = "") {
    return {"sh", "-c", Demo() + " " + args + "; echo \"exit=$?\"" + after};
}

SessionOptions Options(std::vector<std::string> argv) {
    SessionOptions o;
    o.argv = std::move(argv);
    // Unsettings first: env takes its options before the assignments.
    o.env = {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"APPLY_SCREEN", ""}, {"LANG", "C.UTF-8"}};
    return o;
}

TEST(TerminalEndToEnd, TypedKeysArrowsFunctionKeysEscAndUtf8) {
    TmuxSession t(Options(DemoThenStatus("--clear")));
    ASSERT_TRUE(t.WaitForScreen("\xE2\x95\x93 Line:")) << t.Screen();
    t.SendText("abc");
    for (const char* k : {"Left", "Up", "F1", "F12", "Home", "PageDown", "C-Right", "S-F3", "C-z"}) t.SendKey(k);
    t.SendKey("Enter");
    ASSERT_TRUE(t.WaitForScreen("[616263]"));
    t.SendText("xyz");
    t.SendKey("Escape");  // a lone Esc: the line is emptied
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    t.SendText("q");
    t.SendKey("Enter");
    ASSERT_TRUE(t.WaitForScreen("[71]"));
    t.SendText("a\xC3\xB1\xE2\x82\xAC");  // ñ is A4h; the euro sign has no CP437 glyph
    t.SendKey("BSpace");
    t.SendText("o");
    t.SendKey("Enter");
    ASSERT_TRUE(t.WaitForScreen("[616F]")) << t.Screen();
    const auto lines = Rows(t);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Console demo: type lines, \"quit\" ends.");
    EXPECT_EQ(lines[1], "\xE2\x95\x93 Line:abc");
    EXPECT_EQ(lines[3], "\xE2\x95\x93 Line:q");  // Esc's rubout left nothing behind
    EXPECT_EQ(lines[5], "\xE2\x95\x93 Line:ao");
    EXPECT_EQ(t.Cursor(), std::make_pair(7, 7));
    t.SendText("quit");
    t.SendKey("Enter");
    EXPECT_TRUE(t.WaitForScreen("exit=0"));
}

TEST(TerminalEndToEnd, CtrlCEchoesCaretCEndsWith255AndRestoresTheTerminal) {
    TmuxSession t(Options(DemoThenStatus("--clear", "; stty -a | tr ' ' '\\n' | grep -x -e '-*icanon' -e '-*echo'")));
    ASSERT_TRUE(t.WaitForScreen("Line:"));
    t.SendText("typed");
    ASSERT_TRUE(t.WaitForScreen("Line:typed"));  // keys not yet read when Ctrl-C comes are discarded
    t.SendKey("C-c");
    ASSERT_TRUE(t.WaitForScreen("exit=255"));
    ASSERT_TRUE(t.WaitForScreen("echo"));
    const auto lines = Rows(t);
    // The rows in order (tmux may have moved them up by then).
    size_t at = 0;
    while (at < lines.size() && lines[at] != "\xE2\x95\x93 Line:typed^C") ++at;
    ASSERT_LT(at + 3, lines.size()) << t.Screen();
    EXPECT_EQ(lines[at + 1], "exit=255");
    EXPECT_EQ(lines[at + 2], "icanon");  // not -icanon: line mode is back
    EXPECT_EQ(lines[at + 3], "echo");
}

TEST(TerminalEndToEnd, StartsWhereTheTerminalCursorIsAndLeavesEarlierTextAlone) {
    TmuxSession t(Options({"sh", "-c", "printf 'before 1\\nbefore 2\\n'; exec " + Demo()}));
    ASSERT_TRUE(t.WaitForScreen("Line:"));
    const auto lines = Rows(t);
    EXPECT_EQ(lines[0], "before 1");
    EXPECT_EQ(lines[1], "before 2");
    EXPECT_EQ(lines[2], "Console demo: type lines, \"quit\" ends.");
}

TEST(TerminalEndToEnd, StatusBarStaysWhileTheWindowBelowScrolls) {
    SessionOptions o = Options({Demo(), "--bar", "--clear"});
    o.rows = 10;
    TmuxSession t(o);
    ASSERT_TRUE(t.WaitForScreen("Line:"));
    for (int i = 0; i < 8; ++i) {
        t.SendText("n" + std::to_string(i));
        t.SendKey("Enter");
    }
    ASSERT_TRUE(t.WaitForScreen("[6E37]"));
    const auto lines = Rows(t);
    EXPECT_EQ(lines[0].substr(0, 8), " STATUS ");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[8], "[6E37]");
    EXPECT_EQ(lines[9], "\xE2\x95\x93 Line:");
    // The bar is bright white on blue.
    EXPECT_NE(t.ScreenWithAttributes().find("44m"), std::string::npos);
}

TEST(TerminalEndToEnd, Cp437TerminalGetsTheBytesUnchanged) {
    SessionOptions o = Options({Demo()});
    o.env.push_back({"APPLY_CHARSET", "cp437"});
    o.cursorRow = 1;
    o.cursorColumn = 1;
    PtySession p(o);
    ASSERT_TRUE(p.WaitFor("\xD6 Line:"));
    p.Send("\xA4\r");
    ASSERT_TRUE(p.WaitFor("[A4]"));
    p.Send("quit\r");
    EXPECT_EQ(p.WaitExit(), 0);
}

TEST(TerminalEndToEnd, CallerGoneEndsWith255) {
    struct Case {
        const char* name;
        int signal;  // 0: the terminal closes
    } cases[] = {{"hang-up of the line", 0}, {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}};
    for (const Case& c : cases) {
        PtySession p(Options({Demo()}));
        ASSERT_TRUE(p.WaitFor("Line:")) << c.name;
        const size_t typed = p.Output().size();
        p.Send("half");
        ASSERT_TRUE(p.WaitFor("half", 5000, typed)) << c.name;
        if (c.signal == 0) p.CloseTerminal();
        else p.Signal(c.signal);
        EXPECT_EQ(p.WaitExit(2000), 255) << c.name;
    }
}

// The process state letter of /proc/PID/stat ('T' stopped, 'S' sleeping).
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// A job-control shell puts the terminal back into line mode while the
// program is stopped and writes over its screen; once continued, the
// program takes raw mode back and draws its whole screen again.
TEST(TerminalEndToEnd, ContinuedAfterAStopTakesRawModeBackAndRepaints) {
    SessionOptions o = Options({Demo(), "--clear"});
    o.cursorRow = 1;
    o.cursorColumn = 1;
    PtySession p(o);
    ASSERT_TRUE(p.WaitFor("Line:"));
    p.Send("ab");
    ASSERT_TRUE(p.WaitFor("Line:ab"));
    char tty[64] = {};
    ASSERT_GT(readlink(("/proc/" + std::to_string(p.pid()) + "/fd/0").c_str(), tty, sizeof tty - 1), 0);
    const int slave = open(tty, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0) << tty;

    p.Signal(SIGSTOP);
    ASSERT_TRUE(WaitUntil([&] { return ProcessState(p.pid()) == 'T'; }));
    termios shell{};
    ASSERT_EQ(tcgetattr(slave, &shell), 0);
    ASSERT_FALSE(shell.c_lflag & ICANON);  // the program's raw mode
    shell.c_lflag |= ICANON | ECHO | ISIG;
    shell.c_iflag |= ICRNL;
    shell.c_oflag |= OPOST;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &shell), 0);
    const size_t mark = p.Output().size();

    p.Signal(SIGCONT);
    EXPECT_TRUE(p.WaitFor("Console demo", 5000, mark)) << p.Output().substr(mark);
    EXPECT_TRUE(p.WaitFor("Line:ab", 5000, mark)) << p.Output().substr(mark);
    termios now{};
    EXPECT_TRUE(WaitUntil([&] { return tcgetattr(slave, &now) == 0 && !(now.c_lflag & (ICANON | ECHO | ISIG)); }));
    EXPECT_FALSE(now.c_iflag & ICRNL);
    EXPECT_FALSE(now.c_oflag & OPOST);
    // The line goes on where it was: CR completes it (no line mode would).
    p.Send("c\r");
    EXPECT_TRUE(p.WaitFor("[616263]", 5000, mark)) << p.Output().substr(mark);
    p.Send("quit\r");
    EXPECT_EQ(p.WaitExit(), 0);
    close(slave);
}

// Keys typed while start-up waits for the cursor report are kept, whether
// the report comes after them or never; a terminal that never answers
// costs only the short wait.
TEST(TerminalEndToEnd, CursorQueryKeepsTypeAheadAndDoesNotHangWithoutAnAnswer) {
    struct Case {
        const char* what;
        std::string before;  // typed once the query is out
        const char* answer;  // nullptr: the terminal never answers
        std::string hex;     // the line the demo shows
    } cases[] = {
        {"never answered", "abc\r", nullptr, "[616263]"},
        {"typed before the answer", "ab", "\x1b[3;1R", "[616263]"},
        {"arrow and CP437 letter before the answer", "a\x1b[A\xC3\xB1", "\x1b[3;1R", "[61A463]"},
        {"Esc-like bytes that are no answer", "\x1b[9x", "\x1b[3;1R", "[63]"},
    };
    for (const Case& c : cases) {
        SessionOptions o = Options({Demo()});  // cursorRow 0: the test answers itself
        PtySession p(o);
        ASSERT_TRUE(p.WaitFor("\x1b[6n")) << c.what;
        const auto asked = std::chrono::steady_clock::now();
        p.Send(c.before);
        if (c.answer) p.Send(c.answer);
        ASSERT_TRUE(p.WaitFor("Line:")) << c.what << "\n" << p.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << c.what;
        if (c.before.back() != '\r') p.Send("c\r");
        EXPECT_TRUE(p.WaitFor(c.hex)) << c.what << "\n" << p.Output();
        // Nothing of the report or the typed sequences shows as text.
        const std::string out = p.Output();
        EXPECT_EQ(out.find("3;1R"), std::string::npos) << c.what;
        for (size_t at = out.find("[A"); at != std::string::npos; at = out.find("[A", at + 1))
            EXPECT_TRUE(at > 0 && out[at - 1] == '\x1b') << c.what << ": \"[A\" shown as text";
        p.Send("quit\r");
        EXPECT_EQ(p.WaitExit(), 0) << c.what;
    }
}

TEST(TerminalEndToEnd, SigintIsCtrlBreak) {
    PtySession p(Options({Demo()}));
    ASSERT_TRUE(p.WaitFor("Line:"));
    p.Signal(SIGINT);
    EXPECT_EQ(p.WaitExit(2000), 255);
    EXPECT_NE(p.Output().find("^C\r\n"), std::string::npos);
}

TEST(TerminalEndToEnd, InputFromAPipeIsReadAsKeysUntilItEnds) {
    const auto [status, out] = testsupport::RunCommand(
        {"sh", "-c", "printf 'ab\\033[Acd\\r\\033\\r\\r\\302\\261\\r' | LANG=C.UTF-8 " + Demo()});
    EXPECT_EQ(status, 255);
    EXPECT_NE(out.find("[61626364]"), std::string::npos) << out;
    // Esc and Enter together are Alt+Enter, which ends no line: one empty line.
    const size_t empty = out.find("[]");
    EXPECT_NE(empty, std::string::npos) << out;
    EXPECT_EQ(out.find("[]", empty + 1), std::string::npos) << out;
    EXPECT_NE(out.find("[F1]"), std::string::npos);  // ± typed in UTF-8
    EXPECT_EQ(out.find("[A"), std::string::npos);
}

}  // namespace
