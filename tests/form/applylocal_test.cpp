// applylocal end to end, on a pseudo-terminal or in tmux: the screen, the
// typed answers and their line editing, the bytes of applys.txt, exit codes,
// the run-time error stop and many nodes appending at once.
#include <fcntl.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/session.h"

using namespace testsupport;

namespace {

const std::string kProgram = BuildDir() + "/applylocal";
const char* const kPrompts[] = {"Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};

std::string Block(const std::vector<std::string>& a) {
    const char* labels[] = {"Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"};
    std::string b = std::string(55, '-') + "\r\n";
    for (int i = 0; i < 8; ++i) b += std::string(labels[i]) + "\r\n" + a[i] + "\r\n";
    return b + "- End Of Apply Of: " + a[0] + " -\r\n";
}

SessionOptions Options(const TempDir& dir, const std::string& charset, int rows = 25) {
    SessionOptions o;
    o.argv = {kProgram};
    o.cwd = dir.path();
    o.env = {{"APPLY_CHARSET", charset}, {"TERM", "xterm"}};
    o.rows = rows;
    o.cursorRow = 1;
    o.cursorColumn = 1;
    return o;
}

std::string RTrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Answers question `q` in a pty session once its prompt has been shown.
void Answer(PtySession& s, int q, const std::string& keys, size_t& from) {
    ASSERT_TRUE(s.WaitFor(kPrompts[q], 5000, from)) << "prompt " << q << "\n" << s.Output();
    from = s.Output().find(kPrompts[q], from) + 1;
    // A few keys at a time, as a typist would (pasting is tested on its own).
    for (size_t i = 0; i < keys.size(); i += 8) {
        s.Send(keys.substr(i, 8));
        s.Drain(5);
    }
}

TEST(ApplyLocal, WholeRunInTmuxShowsTheFormAndWritesTheBlock) {
    TempDir dir;
    TmuxSession t(Options(dir, "utf8", 40));
    const std::vector<std::string> typed = {"Zorro", "Juan Pe\xC3\xB1" "a", "555-0101", "La Cueva",
                                            "ninguno", "sysop", "porque s\xC3\xAD", ""};
    std::vector<std::string> screen;
    for (int q = 0; q < 8; ++q) {
        ASSERT_TRUE(t.WaitForScreen(kPrompts[q])) << t.Screen();
        t.SendText(typed[q]);
        if (q == 7) screen = t.ScreenLines();  // the whole form, before it ends
        t.SendKey("Enter");
    }
    ASSERT_EQ(t.WaitExit(), 0) << t.Screen();
    const std::vector<std::string> expected = {
        "               V e l m o r  T e s h  A p p l y  v 1 . o",
        "     __    __  _______  __       ___    ___   ______   _______   ,.-",
        "     \\ \\  / / |  _____||  |     |   \\  /   | /  __  \\ |  __   \\   .:l|l:.-",
        "      \\ \\/ /  |  __|_  |  |     | |\\ \\/ /| ||  |  |  ||  |_/  /   :l\xC3\xADl:`",
        "       \\  /   |  |____ |  |____ | | \\  / | ||  |__|  ||  | \\  \\   `:|\xC2\xAA|:.",
        "        \\/    |_______||_______||_|  \\/  |_| \\______/ |__|  \\__\\   `\xE2\x95\x93\xE2\x95\x9C!]-`",
        "                 Code: Corvalen   Gfx: Corvalen",
        "",
        "\xE2\x95\x93 Handle:", "Zorro",
        "\xE2\x95\x93 Nombre:", "Juan Pe\xC3\xB1" "a",
        "\xE2\x95\x93 Tel...:", "555-0101",
        "\xE2\x95\x93 Board.:", "La Cueva",
        "\xE2\x95\x93 Grupos:", "ninguno",
        "\xE2\x95\x93 Oficio:", "sysop",
        "\xE2\x95\x93 Razones por las que te queres adherir a ZVK:", "porque s\xC3\xAD",
        "\xE2\x95\x93 Otros.:", "",
    };
    ASSERT_GE(screen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(RTrim(screen[i]), expected[i]) << "row " << i + 1;
    // The closing lines follow the last answer (the terminal may scroll
    // once the program has ended).
    const std::string end = t.Screen();
    EXPECT_NE(end.find("\xE2\x95\x93 Otros.:\n\n\xC2\xBB Your Apply has saved. Wait for response. \xC2\xBB\n  Velmo Staff."),
              std::string::npos)
        << end;
    // The CP437 letters are stored as CP437 bytes.
    EXPECT_EQ(ReadFile(dir / "applys.txt"),
              Block({"Zorro", "Juan Pe\xA4" "a", "555-0101", "La Cueva", "ninguno", "sysop", "porque s\xA1", ""}));
}

// On a CP437 terminal the typed bytes are the CP437 bytes themselves.
TEST(ApplyLocal, Cp437TerminalTakesAndEchoesCp437Bytes) {
    TempDir dir;
    PtySession s(Options(dir, "cp437"));
    size_t from = 0;
    const std::vector<std::string> a = {"Ni\xA4o", "\x80\x81\xFF", "", "", "", "", "", "fin"};
    for (int q = 0; q < 8; ++q) Answer(s, q, a[q] + "\r", from);
    ASSERT_EQ(s.WaitExit(), 0) << s.Output();
    EXPECT_NE(s.Output().find("\xD6 Handle:"), std::string::npos);
    EXPECT_NE(s.Output().find("Ni\xA4o"), std::string::npos);
    EXPECT_NE(s.Output().find("\xAF Your Apply has saved. Wait for response. \xAF"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "applys.txt"), Block(a));
}

TEST(ApplyLocal, LineEditingAndTemplateKeysAcrossQuestions) {
    TempDir dir;
    PtySession s(Options(dir, "utf8"));
    size_t from = 0;
    const std::string esc = "\x1B";
    Answer(s, 0, "abcdef\r", from);
    Answer(s, 1, "\x04\x04\x04\r", from);                // Ctrl-D x3: "abc"
    Answer(s, 2, "xy" + esc + "\x06\r", from);           // typing overwrites the template: "xyc"
    Answer(s, 3, "pq\r", from);
    Answer(s, 4, "\x04\x04\x04\r", from);                // only two to copy: "pq"
    Answer(s, 5, std::string(130, 'k') + "\r", from);  // 126 at most
    Answer(s, 6, "\x08" "o\x1A\x01" "ok\x13x\x08\r", from);  // BS on empty, Ctrl-Z, Ctrl-A, Ctrl-S
    Answer(s, 7, "\x06\r", from);                        // Ctrl-F stops at the CR after "o"
    ASSERT_EQ(s.WaitExit(), 0) << s.Output();
    EXPECT_EQ(ReadFile(dir / "applys.txt"),
              Block({"abcdef", "abc", "xyc", "pq", "pq", std::string(126, 'k'), "o", "o"}));
}

// A caller's terminal may paste a whole run of text at once: every key of
// it arrives, with the line limit applied as if it had been typed.
TEST(ApplyLocal, PastedAnswersArriveWhole) {
    TempDir dir;
    PtySession s(Options(dir, "utf8"));
    ASSERT_TRUE(s.WaitFor("Handle:"));
    std::string digits;
    for (int i = 0; i < 20; ++i) digits += "0123456789";
    const std::vector<std::string> answers = {digits, std::string(100, 'n'), "555", "b", "g", "o", "r", "x"};
    std::string paste;
    for (const std::string& a : answers) paste += a + "\r";
    s.Send(paste);
    ASSERT_EQ(s.WaitExit(10000), 0) << s.Output();
    std::vector<std::string> stored = answers;
    stored[0] = digits.substr(0, 126);
    EXPECT_EQ(ReadFile(dir / "applys.txt"), Block(stored));
}

TEST(ApplyLocal, BreakOrHangUpDuringTheQuestionsLeavesTheFileUntouched) {
    struct Case {
        const char* what;
        bool hangUp;
    } cases[] = {{"Ctrl-C typed", false}, {"terminal closed", true}};
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "applys.txt", "earlier\r\n");
        PtySession s(Options(dir, "utf8"));
        size_t from = 0;
        Answer(s, 0, "abc\r", from);
        Answer(s, 1, "half", from);
        ASSERT_TRUE(s.WaitFor("half", 5000, from)) << c.what;
        if (c.hangUp) {
            s.CloseTerminal();
        } else {
            s.Send("\x03");
        }
        EXPECT_EQ(s.WaitExit(), 255) << c.what << "\n" << s.Output();
        if (!c.hangUp) {
            EXPECT_NE(s.Output().find("^C"), std::string::npos) << c.what;
        }
        EXPECT_EQ(ReadFile(dir / "applys.txt"), "earlier\r\n") << c.what;
    }
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// /proc/locks lists a process waiting for a lock on a line of its own
// marked "->".
bool WaitsForALock(pid_t pid) {
    const std::string locks = Slurp("/proc/locks");
    const std::string mark = " " + std::to_string(pid) + " ";
    size_t at = 0;
    while ((at = locks.find("->", at)) != std::string::npos) {
        const size_t end = locks.find('\n', at);
        if (locks.substr(at, end - at).find(mark) != std::string::npos) return true;
        at = end;
    }
    return false;
}

// True once no SIGINT is pending for the process: its handler has run.
bool NoSigintPending(pid_t pid) {
    const std::string status = Slurp("/proc/" + std::to_string(pid) + "/status");
    for (const char* field : {"SigPnd:", "ShdPnd:"}) {
        const size_t at = status.find(field);
        if (at == std::string::npos) return false;
        if (std::stoull(status.substr(at + strlen(field)), nullptr, 16) & (1ull << (SIGINT - 1))) return false;
    }
    return true;
}

// Ctrl-Break while the block is being written (here: while the log waits
// for another node's lock) is noticed at the thank-you line: the block is
// whole, the thank-you line shown, then "^C", exit code 255. A hang-up
// there ends the wait at once, nothing written: no process is left
// waiting on a lock for a caller who is gone.
TEST(ApplyLocal, BreakOrHangUpWhileTheLogIsLockedByAnotherNode) {
    enum class Act { Sigint, CtrlC, Sighup };
    struct Case {
        const char* what;
        Act act;
        bool written;  // the block reaches the file and the thank-you line shows
    } cases[] = {{"SIGINT", Act::Sigint, true}, {"Ctrl-C typed", Act::CtrlC, true}, {"SIGHUP", Act::Sighup, false}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "applys.txt";
        WriteFile(path, "earlier\r\n");
        const int held = open(path.c_str(), O_RDWR);
        ASSERT_GE(held, 0);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(held, F_SETLK, &lock), 0);  // another node is appending

        PtySession s(Options(dir, "utf8"));
        size_t from = 0;
        for (int q = 0; q < 8; ++q) Answer(s, q, "a\r", from);
        ASSERT_TRUE(WaitUntil([&] { return WaitsForALock(s.pid()); })) << c.what << "\n" << Slurp("/proc/locks");
        switch (c.act) {
        case Act::Sigint:
            s.Signal(SIGINT);
            ASSERT_TRUE(WaitUntil([&] { return NoSigintPending(s.pid()); })) << c.what;
            break;
        case Act::CtrlC: s.Send("\x03"); break;
        case Act::Sighup: s.Signal(SIGHUP); break;
        }
        if (c.written) close(held);  // the other node is done

        EXPECT_EQ(s.WaitExit(), 255) << c.what << "\n" << s.Output();
        if (!c.written) close(held);
        const std::string out = s.Output();
        const size_t thanks = out.find("Your Apply has saved. Wait for response.");
        EXPECT_EQ(out.find("Velmo Staff."), std::string::npos) << c.what;
        if (c.written) {
            ASSERT_NE(thanks, std::string::npos) << c.what << "\n" << out;
            EXPECT_NE(out.find("^C", thanks), std::string::npos) << c.what;
            EXPECT_EQ(ReadFile(path), "earlier\r\n" + Block({"a", "a", "a", "a", "a", "a", "a", "a"})) << c.what;
        } else {
            EXPECT_EQ(thanks, std::string::npos) << c.what;
            EXPECT_EQ(ReadFile(path), "earlier\r\n") << c.what;
        }
    }
}

// The pid of the one program a shell has started (0 while there is none).
pid_t ChildOf(pid_t shell) {
    const std::string kids = Slurp("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    return kids.empty() ? 0 : static_cast<pid_t>(std::stol(kids));
}

// Every way out of the program leaves the terminal in the modes it found:
// a shell behind it prints them with stty once it has ended.
TEST(ApplyLocal, EveryWayOutRestoresTheTerminalModes) {
    enum class Way { NormalEnd, RuntimeError, CtrlBreak, Hangup, Terminate, EndOfInput };
    struct Case {
        const char* what;
        Way way;
        int code;
    } cases[] = {
        {"normal end", Way::NormalEnd, 0},   {"run-time error stop", Way::RuntimeError, 5},
        {"Ctrl-Break", Way::CtrlBreak, 255}, {"SIGHUP", Way::Hangup, 255},
        {"SIGTERM", Way::Terminate, 255},    {"end of input", Way::EndOfInput, 255},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.way == Way::RuntimeError) {
            WriteFile(dir / "applys.txt", "x");
            chmod((dir / "applys.txt").c_str(), 0444);
        }
        SessionOptions o = Options(dir, "utf8");
        // With input at its end at once only the output side is a terminal.
        const std::string input = c.way == Way::EndOfInput ? " < /dev/null" : "";
        o.argv = {"/bin/sh", "-c", kProgram + input + "; echo \"exit=$?\"; stty -a; echo stty-done"};
        PtySession s(o);
        size_t from = 0;
        switch (c.way) {
        case Way::NormalEnd:
        case Way::RuntimeError:
            for (int q = 0; q < 8; ++q) Answer(s, q, "a\r", from);
            break;
        case Way::CtrlBreak: Answer(s, 0, "ab\x03", from); break;
        case Way::Hangup:
        case Way::Terminate: {
            Answer(s, 0, "ab", from);
            const pid_t program = ChildOf(s.pid());
            ASSERT_GT(program, 0) << c.what;
            kill(program, c.way == Way::Hangup ? SIGHUP : SIGTERM);
            break;
        }
        case Way::EndOfInput: break;
        }
        ASSERT_TRUE(s.WaitFor("stty-done")) << c.what << "\n" << s.Output();
        EXPECT_NE(s.Output().find("exit=" + std::to_string(c.code)), std::string::npos) << c.what << "\n" << s.Output();
        const std::string modes = s.Output().substr(s.Output().find("exit="));
        for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
            const std::regex on(std::string("(^|[\\s;])") + mode + "($|[\\s;])");
            EXPECT_TRUE(std::regex_search(modes, on)) << c.what << ": " << mode << " not restored\n" << modes;
        }
    }
}

struct FailureCase {
    const char* what;
    int code;
    std::string before;                                   // existing applys.txt ("" with none)
    std::vector<std::pair<std::string, std::string>> env;  // extra environment
    std::string wrap;                                     // shell prefix, or empty
    bool readOnly = false;
    bool directory = false;
};

// Runs the form to its end with one-letter answers; returns the session.
std::unique_ptr<PtySession> RunToEnd(const TempDir& dir, const FailureCase& c) {
    SessionOptions o = Options(dir, "utf8");
    for (const auto& e : c.env) o.env.push_back(e);
    if (!c.wrap.empty()) o.argv = {"/bin/sh", "-c", c.wrap + " exec " + kProgram};
    auto s = std::make_unique<PtySession>(o);
    size_t from = 0;
    for (int q = 0; q < 8; ++q) Answer(*s, q, "a\r", from);
    return s;
}

TEST(ApplyLocal, FailuresEndWithTheRuntimeErrorStop) {
    const std::string old = std::string(400, 'o') + "\r\n";
    const std::string block = Block({"a", "a", "a", "a", "a", "a", "a", "a"});
    FailureCase cases[] = {
        {"read-only file", 5, old, {}, "", true},
        {"directory named applys.txt", 5, "", {}, "", false, true},
        {"no free handle", 4, old, {{"APPLY_TEST_DOS_FAULT", "open:EMFILE"}}, ""},
        {"write-protected disk", 150, "", {{"APPLY_TEST_DOS_FAULT", "open:EROFS"}}, ""},
        {"drive not ready", 152, old, {{"APPLY_TEST_DOS_FAULT", "write:ENOMEDIUM"}}, ""},
        {"general failure", 162, old, {{"APPLY_TEST_DOS_FAULT", "write:EIO"}}, ""},
        {"full disk", 101, old, {{"APPLY_TEST_DOS_FAULT", "write:ENOSPC:0:150"}}, ""},
        // The real limit: a file may not grow past 1024 bytes (512-byte blocks).
        {"file size limit", 101, std::string(900, 'o') + "\r\n", {}, "trap '' XFSZ; ulimit -f 2;"},
    };
    for (const FailureCase& c : cases) {
        TempDir dir;
        const std::string path = dir / "applys.txt";
        if (c.directory) mkdir(path.c_str(), 0755);
        else if (!c.before.empty()) WriteFile(path, c.before);
        if (c.readOnly) chmod(path.c_str(), 0444);
        auto s = RunToEnd(dir, c);
        ASSERT_EQ(s->WaitExit(), c.code) << c.what << "\n" << s->Output();
        char want[32];
        snprintf(want, sizeof want, "Runtime error %03d at ", c.code);
        EXPECT_NE(s->Output().find(want), std::string::npos) << c.what << "\n" << s->Output();
        EXPECT_EQ(s->Output().find("Your Apply has saved"), std::string::npos) << c.what;
        if (c.directory) continue;
        const std::string now = FileExists(path) ? ReadFile(path) : "";
        if (c.code == 101) {
            // What the host accepted stays: the old text and the start of the block.
            const size_t kept = c.wrap.empty() ? old.size() + 150 : 1024;
            ASSERT_EQ(now.size(), kept) << c.what;
            EXPECT_EQ(now, (c.before + block).substr(0, kept)) << c.what;
        } else {
            EXPECT_EQ(now, c.before) << c.what;
        }
    }
}

// The stop's location is a code offset in the program that addr2line maps
// back to the check that stopped it, in the application log writer.
TEST(ApplyLocal, StopLocationLeadsAddr2lineToTheFailingCheck) {
    TempDir dir;
    FailureCase c{"read-only", 5, "x", {}, "", true};
    WriteFile(dir / "applys.txt", "x");
    chmod((dir / "applys.txt").c_str(), 0444);
    auto s = RunToEnd(dir, c);
    ASSERT_EQ(s->WaitExit(), 5);
    std::smatch m;
    const std::string out = s->Output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Runtime error 005 at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n")))
        << out;
    const std::string address = "0x" + m[1].str() + m[2].str();
    const auto [rc, where] = RunCommand({"addr2line", "-e", kProgram, address});
    ASSERT_EQ(rc, 0);
    EXPECT_NE(where.find("form/application.cpp"), std::string::npos) << address << " -> " << where;
}

TEST(ApplyLocal, FiftyNodesAppendingAtOnceGiveFiftyWholeBlocks) {
    constexpr int kNodes = 50;
    TempDir dir;
    std::vector<std::unique_ptr<PtySession>> nodes;
    std::vector<size_t> from(kNodes, 0);
    auto answers = [](int n) {
        std::vector<std::string> a(8, std::string(20, static_cast<char>('A' + n % 26)));
        a[0] = "node" + std::to_string(n);
        return a;
    };
    for (int n = 0; n < kNodes; ++n) nodes.push_back(std::make_unique<PtySession>(Options(dir, "utf8")));
    for (int q = 0; q < 7; ++q)
        for (int n = 0; n < kNodes; ++n) Answer(*nodes[n], q, answers(n)[q] + "\r", from[n]);
    // The last answer typed everywhere first, then Enter everywhere.
    for (int n = 0; n < kNodes; ++n) Answer(*nodes[n], 7, answers(n)[7], from[n]);
    for (int n = 0; n < kNodes; ++n) nodes[n]->Send("\r");
    for (int n = 0; n < kNodes; ++n) EXPECT_EQ(nodes[n]->WaitExit(10000), 0) << "node" << n;
    std::string rest = ReadFile(dir / "applys.txt");
    std::map<int, int> seen;
    while (!rest.empty()) {
        bool matched = false;
        for (int n = 0; n < kNodes && !matched; ++n) {
            const std::string b = Block(answers(n));
            if (rest.compare(0, b.size(), b) == 0) {
                ++seen[n];
                rest.erase(0, b.size());
                matched = true;
            }
        }
        ASSERT_TRUE(matched) << "not a whole block at: " << rest.substr(0, 80);
    }
    for (int n = 0; n < kNodes; ++n) EXPECT_EQ(seen[n], 1) << "node" << n;
}

}  // namespace
