// applylocal end to end, on a pseudo-terminal or in tmux: the screen, the
// typed answers and their line editing, the bytes of applys.txt, exit codes,
// the run-time error stop and many nodes appending at once.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/applys.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"
#include "tests/support/syscall_stop.h"

using namespace testsupport;

namespace {

const std::string kProgram = BuildDir() + "/applylocal";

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

// Writes "earlier" CR LF to path and holds a write lock on the whole file,
// as another program appending to it would; the descriptor, or -1 when the
// file could not be opened or locked.
int HoldLockedFile(const std::string& path) {
    WriteFile(path, "earlier\r\n");
    const int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (held < 0) return -1;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(held, F_SETLK, &lock) != 0) {
        close(held);
        return -1;
    }
    return held;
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
    const std::vector<std::string> typed = {"Zorro",
                                            "Juan Pe\xC3\xB1"
                                            "a",
                                            "555-0101",
                                            "La Cueva",
                                            "ninguno",
                                            "sysop",
                                            "porque s\xC3\xAD",
                                            ""};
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
        "\xE2\x95\x93 Handle:",
        "Zorro",
        "\xE2\x95\x93 Nombre:",
        "Juan Pe\xC3\xB1"
        "a",
        "\xE2\x95\x93 Tel...:",
        "555-0101",
        "\xE2\x95\x93 Board.:",
        "La Cueva",
        "\xE2\x95\x93 Grupos:",
        "ninguno",
        "\xE2\x95\x93 Oficio:",
        "sysop",
        "\xE2\x95\x93 Razones por las que te queres adherir a ZVK:",
        "porque s\xC3\xAD",
        "\xE2\x95\x93 Otros.:",
        "",
    };
    ASSERT_GE(screen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(RTrim(screen[i]), expected[i]) << "row " << i + 1;
    // The closing lines follow the last answer (the terminal may scroll
    // once the program has ended).
    const std::string end = t.Screen();
    EXPECT_NE(
        end.find("\xE2\x95\x93 Otros.:\n\n\xC2\xBB Your Apply has saved. Wait for response. \xC2\xBB\n  Velmo Staff."),
        std::string::npos)
        << end;
    // The CP437 letters are stored as CP437 bytes.
    EXPECT_EQ(ReadFile(dir / "applys.txt"), Block({"Zorro",
                                                   "Juan Pe\xA4"
                                                   "a",
                                                   "555-0101", "La Cueva", "ninguno", "sysop", "porque s\xA1", ""}));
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

// A BBS passes its caller's keys on as typed, whatever charset it turns the
// door's output into: a caller on a UTF-8 terminal and one on a CP437
// terminal both have their letters stored as CP437 under either setting,
// the UTF-8 one with its n-tilde split over two reads (the rest sent once
// the first part's letters are echoed), as a slow line hands it over. The
// echo is in the setting's charset.
TEST(ApplyLocal, EveryCallersLettersAreStoredAsCp437UnderEitherSetting) {
    const struct {
        const char* caller;
        const char* charset;
        std::string first, rest;  // "Muñoz" as the caller's terminal sends it
        std::string echo;
    } cases[] = {
        {"UTF-8 terminal", "utf8", "Mu\xC3", "\xB1oz", "Mu\xC3\xB1oz"},
        {"UTF-8 terminal", "cp437", "Mu\xC3", "\xB1oz", "Mu\xA4oz"},
        {"CP437 terminal", "utf8", "Mu\xA4", "oz", "Mu\xC3\xB1oz"},
        {"CP437 terminal", "cp437", "Mu\xA4", "oz", "Mu\xA4oz"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.caller) + ", APPLY_CHARSET=" + c.charset;
        TempDir dir;
        PtySession s(Options(dir, c.charset));
        size_t from = 0;
        const size_t typed = s.Output().size();
        Answer(s, 0, c.first, from);
        ASSERT_TRUE(s.WaitFor("Mu", 5000, typed)) << what;  // the first read is in
        s.Send(c.rest + "\r");
        for (int q = 1; q < 8; ++q) Answer(s, q, "\r", from);
        ASSERT_EQ(s.WaitExit(), 0) << what << "\n" << s.Output();
        EXPECT_NE(s.Output().find(c.echo), std::string::npos) << what;
        EXPECT_EQ(ReadFile(dir / "applys.txt"), Block({"Mu\xA4oz", "", "", "", "", "", "", ""})) << what;
    }
}

TEST(ApplyLocal, LineEditingAndTemplateKeysAcrossQuestions) {
    TempDir dir;
    PtySession s(Options(dir, "utf8"));
    size_t from = 0;
    const std::string esc = "\x1B";
    Answer(s, 0, "abcdef\r", from);
    Answer(s, 1, "\x04\x04\x04\r", from);  // Ctrl-D x3: "abc"
    Answer(s, 2, "xy" + esc, from);        // a lone Esc: a pause follows it
    s.Drain(100);
    s.Send("\x06\r");  // typing overwrites the template: "xyc"
    Answer(s, 3, "pq\r", from);
    Answer(s, 4, "\x04\x04\x04\r", from);              // only two to copy: "pq"
    Answer(s, 5, std::string(130, 'k') + "\r", from);  // 126 at most
    Answer(s, 6,
           "\x08"
           "o\x1A\x01"
           "ok\x13x\x08\r",
           from);                  // BS on empty, Ctrl-Z, Ctrl-A, Ctrl-S
    Answer(s, 7, "\x06\r", from);  // Ctrl-F stops at the CR after "o"
    ASSERT_EQ(s.WaitExit(), 0) << s.Output();
    EXPECT_EQ(ReadFile(dir / "applys.txt"),
              Block({"abcdef", "abc", "xyc", "pq", "pq", std::string(126, 'k'), "o", "o"}));
}

// Alt+key as a terminal sends it (Esc and the key in one burst) yields no
// key: it neither erases the line nor, with Enter, ends it. A lone Esc still
// erases. The house glyph is CP437 7Fh, a character like any other.
TEST(ApplyLocal, AltKeysAreIgnoredAndTheHouseGlyphIsTyped) {
    TempDir dir;
    TmuxSession t(Options(dir, "utf8"));
    auto type = [&](int q, std::vector<std::string> keys) {
        ASSERT_TRUE(t.WaitForScreen(kPrompts[q])) << t.Screen();
        for (const std::string& k : keys) {
            if (k == "<pause>") {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            } else if (k.size() > 1 && k[0] == '<') {
                t.SendKey(k.substr(1, k.size() - 2));
            } else {
                t.SendText(k);
            }
        }
    };
    type(0, {"abc", "<M-x>", "d", "<Enter>"});
    type(1, {"abc", "<M-Enter>", "<M-BSpace>", "<M-\xC3\xB1>", "<pause>"});
    EXPECT_EQ(t.Screen().find(kPrompts[2]), std::string::npos) << "Alt+Enter ended the line\n" << t.Screen();
    type(1, {"e", "<Enter>"});
    type(2, {"abc", "<pause>", "<Escape>", "<pause>", "d", "<Enter>"});
    type(3, {"\xE2\x8C\x82x", "<Enter>"});
    ASSERT_TRUE(t.WaitForScreen(kPrompts[4])) << t.Screen();
    std::string screen;  // rows without the blanks a rubout leaves
    for (const std::string& row : t.ScreenLines()) screen += RTrim(row) + "\n";
    EXPECT_NE(screen.find("Handle:\nabcd\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Nombre:\nabce\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Tel...:\nd\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Board.:\n\xE2\x8C\x82x\n"), std::string::npos) << screen;  // echoed as the glyph
    for (int q = 4; q < 8; ++q) type(q, {"<Enter>"});
    ASSERT_EQ(t.WaitExit(), 0) << t.Screen();
    EXPECT_EQ(ReadFile(dir / "applys.txt"), Block({"abcd", "abce", "d", "\x7Fx", "", "", "", ""}));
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

// The program has the file open: with all answers in, it is at the log.
bool HasOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
        std::error_code rec;
        if (std::filesystem::read_symlink(e.path(), rec) == path) return true;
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

// Another program holds the lock on the log (another node, an editor, a
// backup tool). Ctrl-Break while the door waits for it is handled as one
// during the write: the block is written once the lock is free, the
// thank-you line shown, then "^C", exit code 255. A hang-up ends the wait at
// once: the block is appended without the lock, then the exit code is 255,
// long before the wait's bound.
TEST(ApplyLocal, BreakOrHangUpWhileTheLogIsLockedByAnotherProgram) {
    enum class Act { Sigint, CtrlC, Sighup, CloseTerminal };
    struct Case {
        const char* what;
        Act act;
    } cases[] = {{"SIGINT", Act::Sigint},
                 {"Ctrl-C typed", Act::CtrlC},
                 {"SIGHUP", Act::Sighup},
                 {"terminal closed", Act::CloseTerminal}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "applys.txt";
        const int held = HoldLockedFile(path);
        ASSERT_GE(held, 0);

        PtySession s(Options(dir, "utf8"));
        size_t from = 0;
        for (int q = 0; q < 8; ++q) Answer(s, q, "a\r", from);
        ASSERT_TRUE(WaitUntil([&] { return HasOpen(s.pid(), path); })) << c.what;
        const bool hangUp = c.act == Act::Sighup || c.act == Act::CloseTerminal;
        switch (c.act) {
        case Act::Sigint:
            s.Signal(SIGINT);
            ASSERT_TRUE(WaitUntil([&] { return NoSigintPending(s.pid()); })) << c.what;
            break;
        case Act::CtrlC: s.Send("\x03"); break;
        case Act::Sighup: s.Signal(SIGHUP); break;
        case Act::CloseTerminal: s.CloseTerminal(); break;
        }
        if (!hangUp) {
            s.Drain(300);  // still waiting: nothing written yet
            EXPECT_EQ(ReadFile(path), "earlier\r\n") << c.what;
            close(held);  // the other program is done
        }
        EXPECT_EQ(s.WaitExit(5000), 255) << c.what << "\n" << s.Output();
        if (hangUp) close(held);
        const std::string out = s.Output();
        EXPECT_EQ(ReadFile(path), "earlier\r\n" + Block({"a", "a", "a", "a", "a", "a", "a", "a"})) << c.what;
        EXPECT_EQ(out.find("Velmo Staff."), std::string::npos) << c.what;
        if (!hangUp) {
            const size_t thanks = out.find("Your Apply has saved. Wait for response.");
            ASSERT_NE(thanks, std::string::npos) << c.what << "\n" << out;
            EXPECT_NE(out.find("^C", thanks), std::string::npos) << c.what;
        }
    }
}

// A lock that is never let go is waited for about ten seconds; then the
// block is appended without it and the form ends normally.
TEST(ApplyLocal, LockKeptByAnotherProgramIsWaitedForAboutTenSeconds) {
    TempDir dir;
    const std::string path = dir / "applys.txt";
    const int held = HoldLockedFile(path);
    ASSERT_GE(held, 0);
    PtySession s(Options(dir, "utf8"));
    size_t from = 0;
    for (int q = 0; q < 8; ++q) Answer(s, q, "b\r", from);
    ASSERT_TRUE(WaitUntil([&] { return HasOpen(s.pid(), path); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.WaitExit(30000), 0) << s.Output();
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    close(held);
    EXPECT_GE(waited.count(), 9);
    EXPECT_EQ(ReadFile(path), "earlier\r\n" + Block({"b", "b", "b", "b", "b", "b", "b", "b"}));
    EXPECT_NE(s.Output().find("Velmo Staff."), std::string::npos);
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
    std::string before;                                    // existing applys.txt ("" with none)
    std::vector<std::pair<std::string, std::string>> env;  // extra environment
    std::string wrap;                                      // shell prefix, or empty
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

// Whatever stops the write, nothing of the block stays: the file holds what
// it held before (what did get in is taken back under the lock), and the
// caller is not told it was saved.
TEST(ApplyLocal, FailuresEndWithTheRuntimeErrorStop) {
    const std::string old = std::string(400, 'o') + "\r\n";
    FailureCase cases[] = {
        {"read-only file", 5, old, {}, "", true},
        {"directory named applys.txt", 5, "", {}, "", false, true},
        {"no free handle", 4, old, {{"APPLY_TEST_DOS_FAULT", "open:EMFILE"}}, ""},
        {"file gone at open", 2, old, {{"APPLY_TEST_DOS_FAULT", "open:ENOENT"}}, ""},
        {"write-protected disk", 150, "", {{"APPLY_TEST_DOS_FAULT", "create:EROFS"}}, ""},
        {"no free inode for the new file", 5, "", {{"APPLY_TEST_DOS_FAULT", "create:ENOSPC"}}, ""},
        {"create in a deleted current directory", 3, "", {}, "mkdir gone && cd gone && rmdir ../gone &&"},
        {"drive not ready", 152, old, {{"APPLY_TEST_DOS_FAULT", "write:ENOMEDIUM"}}, ""},
        {"general failure", 162, old, {{"APPLY_TEST_DOS_FAULT", "write:EIO"}}, ""},
        {"full disk", 101, old, {{"APPLY_TEST_DOS_FAULT", "write:ENOSPC:0:150"}}, ""},
        {"the commit fails", 162, old, {{"APPLY_TEST_DOS_FAULT", "commit:EIO"}}, ""},
        // The real limit, the program started with SIGXFSZ at its default:
        // a file may not grow past 1024 bytes (512-byte blocks).
        {"file size limit", 101, std::string(900, 'o') + "\r\n", {}, "ulimit -f 2;"},
    };
    for (const FailureCase& c : cases) {
        TempDir dir;
        const std::string path = dir / "applys.txt";
        if (c.directory) mkdir(path.c_str(), 0755);
        else if (!c.before.empty()) WriteFile(path, c.before);
        if (c.readOnly) chmod(path.c_str(), 0444);
        auto s = RunToEnd(dir, c);
        const int code = s->WaitExit();
        EXPECT_EQ(code, c.code) << c.what << "\n" << s->Output();
        if (code != c.code) continue;
        char want[32];
        snprintf(want, sizeof want, "Runtime error %03d at ", c.code);
        EXPECT_NE(s->Output().find(want), std::string::npos) << c.what << "\n" << s->Output();
        EXPECT_EQ(s->Output().find("Your Apply has saved"), std::string::npos) << c.what;
        if (c.directory) continue;
        const std::string now = FileExists(path) ? ReadFile(path) : "";
        EXPECT_EQ(now, c.before) << c.what;
    }
}

// A real full disk: a tmpfs of four pages in a mount namespace of the
// program's own (needs the privilege to mount; skipped without it), holding
// a log that leaves 100 bytes of room. The write that runs out is taken
// back; the file keeps its earlier blocks, whole.
TEST(ApplyLocal, ARealFullDiskLeavesTheEarlierBlocksWhole) {
    TempDir dir, disk;
    const std::string mount = "mount -t tmpfs -o size=16k tmpfs '" + disk.path() + "'";
    if (RunCommand({"unshare", "-m", "sh", "-c", mount}).first != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string before;
    for (int i = 0; before.size() < 16384 - 400; ++i)
        before += Block({"old" + std::to_string(i), std::string(40, 'x'), "", "", "", "", "", ""});
    before += std::string(16384 - 100 - 2 - before.size(), 'p') + "\r\n";
    WriteFile(dir / "before.txt", before);
    SessionOptions o = Options(dir, "utf8");
    // The log goes back out of the namespace before it ends with its tmpfs.
    o.argv = {"unshare", "-m", "sh", "-c",
              mount + " && cp before.txt '" + disk.path() + "/applys.txt' && cd '" + disk.path() + "' && " + kProgram +
                  "; rc=$?; cp applys.txt '" + dir.path() + "/after.txt'; exit $rc"};
    PtySession s(o);
    size_t from = 0;
    for (int q = 0; q < 8; ++q) Answer(s, q, "Zorro" + std::to_string(q) + "\r", from);
    EXPECT_EQ(s.WaitExit(), 101) << s.Output();
    EXPECT_NE(s.Output().find("Runtime error 101 at "), std::string::npos) << s.Output();
    EXPECT_EQ(s.Output().find("Your Apply has saved"), std::string::npos);
    ASSERT_TRUE(FileExists(dir / "after.txt"));
    const std::string after = ReadFile(dir / "after.txt");
    EXPECT_EQ(after, before);
    EXPECT_EQ(CheckWholeBlocks(after, before, {}), "");
}

// "Your Apply has saved" comes only once the block is on the disk: the
// block's one write, then the data sync of the log, then the line.
TEST(ApplyLocal, TheBlockIsSyncedBeforeTheCallerIsToldItIsSaved) {
    TempDir dir;
    PtySession s(Options(dir, "utf8"));
    size_t from = 0;
    for (int q = 0; q < 7; ++q) Answer(s, q, "a\r", from);
    Answer(s, 7, "a", from);
    ASSERT_TRUE(s.WaitFor("a", 5000, from));
    SyscallStop stop;
    if (!stop.Attach(s.pid())) GTEST_SKIP() << "system calls cannot be followed here (ptrace)";
    s.Send("\r");
    // The calls that matter, in order: W the block's write, S the sync, T a
    // write to the terminal that holds the closing line.
    std::string order;
    const bool held = stop.RunUntil([&](const SyscallEvent& e) {
        const bool log = e.fdPath.size() > 11 && e.fdPath.compare(e.fdPath.size() - 11, 11, "/applys.txt") == 0;
        if (!e.entry && log && e.number == SYS_write) order += "W";
        if (!e.entry && log && (e.number == SYS_fdatasync || e.number == SYS_fsync) && e.result == 0) order += "S";
        if (e.entry && e.number == SYS_write && e.fdPath.rfind("/dev/pts/", 0) == 0 && !order.empty()) {
            order += "T";
            return true;
        }
        return false;
    });
    ASSERT_TRUE(held) << stop.Log();
    stop.Detach();
    EXPECT_EQ(order, "WST") << stop.Log();
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_NE(s.Output().find("Your Apply has saved"), std::string::npos);
}

// The real condition behind a create's 5: a file system with no free inode,
// made in a mount namespace of the program's own (needs the privilege to
// mount; skipped without it).
TEST(ApplyLocal, NoFreeInodeForTheLogIsAccessDenied) {
    TempDir dir;
    const std::string mount = "mount -t tmpfs -o size=64k,nr_inodes=1 tmpfs '" + dir.path() + "'";
    if (RunCommand({"unshare", "-m", "sh", "-c", mount}).first != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    SessionOptions o = Options(dir, "utf8");
    o.argv = {"unshare", "-m", "sh", "-c", mount + " && cd '" + dir.path() + "' && exec " + kProgram};
    PtySession s(o);
    size_t from = 0;
    for (int q = 0; q < 8; ++q) Answer(s, q, "a\r", from);
    EXPECT_EQ(s.WaitExit(), 5) << s.Output();
    EXPECT_NE(s.Output().find("Runtime error 005 at "), std::string::npos) << s.Output();
    EXPECT_EQ(s.Output().find("Your Apply has saved"), std::string::npos);
}

// The test-only fault setting refuses what it cannot apply, before the form
// starts: a line on standard error naming the setting, exit code 1.
TEST(ApplyLocal, FaultSettingThatCannotBeAppliedIsRefused) {
    for (const char* bad : {"open:ENOTANERROR", "opne:EIO", "write:EIO:x", "write:ENOSPC:0:-1", "open:EIO:0:5",
                            "write:ENOSPC:1:2:3", "open"}) {
        TempDir dir;
        WriteFile(dir / "applys.txt", "earlier\r\n");
        SessionOptions o = Options(dir, "utf8");
        o.env.push_back({"APPLY_TEST_DOS_FAULT", bad});
        o.argv = {"/bin/sh", "-c", kProgram + " 2>err.txt"};
        PtySession s(o);
        EXPECT_EQ(s.WaitExit(), 1) << bad << "\n" << s.Output();
        EXPECT_EQ(s.Output().find("Handle:"), std::string::npos) << bad;
        const std::string err = ReadFile(dir / "err.txt");
        EXPECT_EQ(err.rfind(std::string("applylocal: APPLY_TEST_DOS_FAULT=") + bad + ": ", 0), 0u)
            << bad << ": " << err;
        EXPECT_EQ(err.back(), '\n') << bad;
        EXPECT_EQ(ReadFile(dir / "applys.txt"), "earlier\r\n") << bad;
    }
}

// The stop's location is a code offset in the program that addr2line maps
// back to the check that stopped it, in the application log writer.
TEST(ApplyLocal, StopLocationLeadsAddr2lineToTheFailingCheck) {
    const auto [sectionsRc, sections] = RunCommand({"readelf", "-S", kProgram});
    ASSERT_EQ(sectionsRc, 0);
    if (sections.find(".debug_line") == std::string::npos) GTEST_SKIP() << "built without debug information";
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

// Many nodes finishing at once, with the lock and without it (the file
// system cannot lock): whole blocks, each node's once.
TEST(ApplyLocal, ManyNodesAppendingAtOnceGiveWholeBlocks) {
    const struct {
        const char* what;
        int nodes;
        const char* fault;
    } cases[] = {{"50 nodes, locked", 50, ""}, {"20 nodes, no lock to be had", 20, "lock:ENOLCK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::unique_ptr<PtySession>> nodes;
        std::vector<size_t> from(c.nodes, 0);
        auto answers = [](int n) {
            std::vector<std::string> a(8, std::string(20, static_cast<char>('A' + n % 26)));
            a[0] = "node" + std::to_string(n);
            return a;
        };
        std::vector<std::string> handles;
        for (int n = 0; n < c.nodes; ++n) {
            SessionOptions o = Options(dir, "utf8");
            o.env.push_back({"APPLY_TEST_DOS_FAULT", c.fault});
            nodes.push_back(std::make_unique<PtySession>(o));
            handles.push_back(answers(n)[0]);
        }
        for (int q = 0; q < 7; ++q)
            for (int n = 0; n < c.nodes; ++n) Answer(*nodes[n], q, answers(n)[q] + "\r", from[n]);
        // The last answer typed everywhere first, then Enter everywhere.
        for (int n = 0; n < c.nodes; ++n) Answer(*nodes[n], 7, answers(n)[7], from[n]);
        for (int n = 0; n < c.nodes; ++n) nodes[n]->Send("\r");
        for (int n = 0; n < c.nodes; ++n) EXPECT_EQ(nodes[n]->WaitExit(10000), 0) << "node" << n;
        const std::string text = ReadFile(dir / "applys.txt");
        EXPECT_EQ(CheckWholeBlocks(text, "", handles), "");
        EXPECT_EQ(ParseApplys(text).blocks.size(), static_cast<size_t>(c.nodes));
    }
}

}  // namespace
