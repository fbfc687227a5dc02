// The launcher's run log with the real door behind it: one line for each
// way a run ends, from the door's own report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/applys.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"
#include "tests/support/syscall_stop.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "data").c_str(), 0755);
        WriteFile(dir / "door32.sys",
                  "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nAna Perez\r\nanita\r\n20\r\n30\r\n1\r\n3\r\n");
    }

    SessionOptions Options(const std::string& conf, std::vector<std::string> args = {}) {
        WriteFile(dir / "data/applydoor.conf", "APPLY_SCREEN=80x25\n" + conf);
        SessionOptions o;
        o.argv = {Launcher()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.argv.push_back(dir / "door32.sys");
        o.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"},
                 {"APPLY_CHARSET", "utf8"},
                 {"APPLY_IDLE_SECONDS", ""},
                 {"APPLY_TIME_LIMIT", ""},
                 {"APPLY_TEST_DOS_FAULT", ""}};
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }

    // The log's one line, once the logger has written it.
    std::string LogLine(const std::string& log) {
        std::string text;
        WaitUntil([&] {
            text = FileExists(log) ? ReadFile(log) : "";
            return !text.empty() && text.back() == '\n';
        });
        return text;
    }

    TempDir dir;
};

struct Process {
    pid_t pid, parent, session;
};

// The live processes whose command line names `marker`: the launcher's
// (the door it becomes has its own), and the logger's, which has the
// launcher's memory or a copy of it.
std::vector<Process> ProcessesNaming(const std::string& marker) {
    std::vector<Process> found;
    DIR* proc = opendir("/proc");
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream cmdline(std::string("/proc/") + e->d_name + "/cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find(marker) == std::string::npos) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        char state;
        Process p{pid, 0, 0};
        int group;
        if (close != std::string::npos &&
            sscanf(line.c_str() + close + 1, " %c %d %d %d", &state, &p.parent, &group, &p.session) == 4 &&
            state != 'Z')
            found.push_back(p);
    }
    closedir(proc);
    return found;
}

}  // namespace

// The test terminal's answers to the door's start-up query, as the log has
// them: 80x25, UTF-8, no scroll region.
constexpr const char* kAnswered = " terminal=80x25,utf8,no-region";

TEST_F(RunLogTest, OneLineForEachWayARunEnds) {
    const struct {
        const char* name;
        std::string conf;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char* keys;  // typed once the form asks; "" none
        int signal;        // sent to the door then; 0 none
        bool hangUp;
        int exitCode;
        std::string ending;
    } cases[] = {
        {"saved, the block at the empty file's start",
         "",
         {},
         {},
         "\r\r\r\r\r\r\r\r",
         0,
         false,
         0,
         "exit=0 ended=saved at=0"},
        {"idle, from the option", "", {"--idle", "1"}, {}, "", 0, false, 0, "exit=0 ended=idle"},
        {"out of time, on by default", "timeAllowed=1\n", {}, {}, "", 0, false, 0, "exit=0 ended=out of time"},
        {"hung up", "", {}, {}, "", 0, true, -1, "exit=255 ended=hung up"},
        {"SIGTERM counts as a hang-up", "", {}, {}, "", SIGTERM, false, 255, "exit=255 ended=hung up"},
        {"break", "", {}, {}, "\x03", 0, false, 255, "exit=255 ended=break"},
        {"run-time error",
         "",
         {},
         {{"APPLY_TEST_DOS_FAULT", "write:EIO"}},
         "\r\r\r\r\r\r\r\r",
         0,
         false,
         162,
         "exit=162 ended=run-time error 162"},
        {"a bad door setting", "APPLY_TIME_LIMIT=maybe\n", {}, {}, "", 0, false, 1, "exit=1 ended=refused at start-up"},
        {"killed", "", {}, {}, "", SIGKILL, false, 128 + SIGKILL, "exit=? ended=no report (the door was killed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = dir / "data/applydoor-run.log";
        unlink(log.c_str());
        unlink((dir / "data/applys.txt").c_str());
        SessionOptions o = Options(c.conf, c.args);
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        PtySession s(o);
        if (c.exitCode != 1) {
            ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
            if (c.keys[0] != '\0') s.Send(c.keys);
            if (c.signal != 0) s.Signal(c.signal);
            if (c.hangUp) s.CloseTerminal();
        }
        const int code = s.WaitExit(5000);
        if (c.exitCode >= 0) {
            EXPECT_EQ(code, c.exitCode) << s.Output();
        }
        const std::string line = LogLine(log);
        // "YYYY-MM-DD HH:MM:SS node=3 caller="anita" duration=Ns exit=E ended=HOW"
        ASSERT_GT(line.size(), 20u) << "no log line";
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[13], ':');
        EXPECT_EQ(line.substr(19, 28), " node=3 caller=\"anita\" durat") << line;
        // What the pseudo-terminal answered the door's query with comes
        // after the duration, once the door got as far as asking.
        const bool asked = c.exitCode != 1 && c.signal != SIGKILL;
        EXPECT_NE(line.find(std::string("s") + (asked ? kAnswered : "") + " " + c.ending + "\n"), std::string::npos)
            << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "more than one line: " << line;
    }
}

TEST_F(RunLogTest, TheLaunchersOwnRefusalsAndTheLogChoice) {
    // A drop file that cannot be read: the launcher refuses, and logs it.
    SessionOptions o = Options("");
    o.argv.back() = dir / "missing/door32.sys";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 1);
    const std::string line = LogLine(dir / "data/applydoor-run.log");
    EXPECT_NE(line.find(" node=? caller=\"\" duration=0s exit=1 ended=refused at start-up: cannot read "),
              std::string::npos)
        << line;

    // log= names another file; --log off writes none.
    const Result usage = RunTool({Launcher(), "--idle", "abc", dir / "door32.sys"},
                                 {.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}}});
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.err.find("--idle abc: takes seconds"), std::string::npos) << usage.err;
    const Result limit = RunTool({Launcher(), "--time-limit", "sometimes", dir / "door32.sys"},
                                 {.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}}});
    EXPECT_EQ(limit.code, 2);

    SessionOptions other = Options("log=runs/door.log\n", {"--idle", "1"});
    mkdir((dir / "data/runs").c_str(), 0755);
    PtySession s2(other);
    EXPECT_EQ(s2.WaitExit(4000), 0);
    EXPECT_NE(LogLine(dir / "data/runs/door.log").find("ended=idle"), std::string::npos);

    unlink((dir / "data/applydoor-run.log").c_str());
    SessionOptions off = Options("", {"--log", "off", "--idle", "1"});
    PtySession s3(off);
    EXPECT_EQ(s3.WaitExit(4000), 0);
    // With the log off no logger is started: once the door has ended nothing
    // is left that could write one.
    EXPECT_FALSE(FileExists(dir / "data/applydoor-run.log"));
}

// The door the launcher becomes has no child: the logger is apart from it,
// in a session of its own, and gone once it has written the run's line.
TEST_F(RunLogTest, TheLoggerIsNoChildOfTheDoorAndEndsWithItsLine) {
    PtySession s(Options(""));
    ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
    const std::string door = std::to_string(s.pid());
    EXPECT_EQ(ReadFile("/proc/" + door + "/task/" + door + "/children"), "");
    // The logger may not have run yet (it waits for a CPU): once it has,
    // its first step puts it in a session of its own.
    std::vector<Process> logger;
    EXPECT_TRUE(WaitUntil([&] {
        logger = ProcessesNaming(dir.path());
        return logger.size() == 1 && logger[0].session == logger[0].pid;
    }));
    ASSERT_EQ(logger.size(), 1u);
    EXPECT_NE(logger[0].parent, s.pid());
    EXPECT_EQ(logger[0].session, logger[0].pid);
    s.CloseTerminal();
    s.WaitExit();
    ASSERT_TRUE(WaitUntil([&] { return ProcessesNaming(dir.path()).empty(); }));
    const std::string text = ReadFile(dir / "data/applydoor-run.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(text.ends_with(" exit=255 ended=hung up\n")) << text;
}

// A run refused once its logger has started (the door is logged from the
// directories on) has the launcher's line only: the logger ends without one.
TEST_F(RunLogTest, ARefusalAfterTheLoggerStartedIsLoggedOnce) {
    const struct {
        std::string conf;
        const char* ending;
    } cases[] = {
        {"door=/nonexistent/applydoor\n", " exit=1 ended=refused at start-up\n"},
        {"nodeDir=/proc/none/node%n\n", " exit=1 ended=refused at start-up: cannot make directory /proc/none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        const std::string log = dir / "data/applydoor-run.log";
        unlink(log.c_str());
        PtySession s(Options(c.conf));
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
        ASSERT_TRUE(WaitUntil([&] { return ProcessesNaming(dir.path()).empty(); }));
        const std::string text = ReadFile(log);
        EXPECT_NE(text.find(c.ending), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

// The door's files name callers: made for the owner and the group only,
// whatever the umask lets through, and an existing file keeps its mode.
TEST_F(RunLogTest, TheRunsFilesAreMadeForTheOwnerAndGroupOnly) {
    const std::string files[] = {dir / "data/applys.txt", dir / "data/applydoor-run.log",
                                 dir / "data/node3/HVCAP3.CAP"};
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    const struct {
        const char* name;
        int umask;
        bool existing;  // the files are there at 0644 before the run
        int mode;
    } cases[] = {
        {"new files, umask 0", 0, false, 0660},
        {"new files, umask 027", 027, false, 0640},
        {"existing 0644 files, umask 0", 0, true, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : files) {
            unlink(f.c_str());
            if (c.existing) {
                mkdir((dir / "data/node3").c_str(), 0755);
                WriteFile(f, "");
                ASSERT_EQ(chmod(f.c_str(), 0644), 0);
            }
        }
        SessionOptions o = Options("captureOn=1\n");
        o.umask = c.umask;
        PtySession s(o);
        ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
        s.Send("Ana\r\r\r\r\r\r\r\r");
        EXPECT_EQ(s.WaitExit(5000), 0) << s.Output();
        EXPECT_NE(LogLine(files[1]).find("ended=saved"), std::string::npos);
        EXPECT_NE(ReadFile(files[0]).find("Ana"), std::string::npos);
        for (const std::string& f : files) EXPECT_EQ(modeOf(f), c.mode) << f;
        // The records are made anew for each call, so the mask decides.
        for (const char* f : {"data/node3/CONFIG.3", "data/node3/HVDOOR.3"})
            EXPECT_EQ(modeOf(dir / f), 0660 & ~c.umask) << f;
    }
}

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// After the last answer's Enter, the moment the caller goes (or Ctrl-C
// comes) decides. Before the block is begun nothing is appended: "hung up".
// Once the block is being written it is finished and committed; the door
// still exits with 255, and the log says the block was saved and how the
// run then ended. Each moment is made exact by holding the door at one of
// its system calls while the caller acts.
TEST_F(RunLogTest, TheLogSaysSavedWheneverTheBlockWasWritten) {
    enum class At { FinalEnterRead, BlockWrite, ClosingLine };
    enum class Act { HangUp, Sigterm, Sigint, CtrlC };
    const struct {
        const char* name;
        At at;
        Act act;
        bool saved;
        std::string ending;
    } cases[] = {
        {"hang-up as the last Enter is read", At::FinalEnterRead, Act::HangUp, false, "exit=255 ended=hung up"},
        {"hang-up during the block's write", At::BlockWrite, Act::HangUp, true, "exit=255 ended=saved, then hung up"},
        {"SIGTERM during the block's write", At::BlockWrite, Act::Sigterm, true, "exit=255 ended=saved, then hung up"},
        {"hang-up during the closing lines", At::ClosingLine, Act::HangUp, true, "exit=255 ended=saved, then hung up"},
        {"SIGINT during the block's write", At::BlockWrite, Act::Sigint, true, "exit=255 ended=saved, then break"},
        {"Ctrl-C typed during the block's write", At::BlockWrite, Act::CtrlC, true, "exit=255 ended=saved, then break"},
    };
    const std::vector<std::string> answers = {"Zorro", "a", "a", "a", "a", "a", "a", "a"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = dir / "data/applydoor-run.log";
        const std::string applys = dir / "data/applys.txt";
        unlink(log.c_str());
        WriteFile(applys, ApplysBlockText({"uno", "", "", "", "", "", "", ""}));
        const std::string before = ReadFile(applys);
        PtySession s(Options(""));
        size_t from = 0;
        for (int q = 0; q < 8; ++q) {
            ASSERT_TRUE(s.WaitFor(kPrompts[q], 5000, from)) << s.Output();
            from = s.Output().find(kPrompts[q], from) + 1;
            s.Send(q < 7 ? answers[q] + "\r" : answers[q]);
        }
        ASSERT_TRUE(s.WaitFor(answers[7], 5000, from));
        SyscallStop stop;
        if (!stop.Attach(s.pid())) GTEST_SKIP() << "system calls cannot be followed here (ptrace)";
        s.Send("\r");
        bool logClosed = false;
        const bool held = stop.RunUntil([&](const SyscallEvent& e) {
            const bool log = EndsWith(e.fdPath, "/applys.txt");
            const bool terminal = e.fdPath.rfind("/dev/pts/", 0) == 0;
            if (log && e.entry && e.number == SYS_close) logClosed = true;
            switch (c.at) {
            case At::FinalEnterRead: return !e.entry && e.number == SYS_read && terminal && e.result > 0;
            case At::BlockWrite: return e.entry && e.number == SYS_write && log;
            case At::ClosingLine: return e.entry && e.number == SYS_write && terminal && logClosed;
            }
            return false;
        });
        ASSERT_TRUE(held) << stop.Log();
        switch (c.act) {
        case Act::HangUp: s.CloseTerminal(); break;
        case Act::Sigterm: s.Signal(SIGTERM); break;
        case Act::Sigint: s.Signal(SIGINT); break;
        case Act::CtrlC: s.Send("\x03"); break;
        }
        stop.Detach();
        EXPECT_EQ(s.WaitExit(5000), 255) << s.Output();
        const std::string line = LogLine(log);
        // A saved block begins where the file ended before it.
        const std::string ending = c.saved ? c.ending + " at=" + std::to_string(before.size()) : c.ending;
        EXPECT_NE(line.find(std::string("s") + kAnswered + " " + ending + "\n"), std::string::npos) << line;
        const std::string now = ReadFile(applys);
        EXPECT_EQ(
            CheckWholeBlocks(now, before, c.saved ? std::vector<std::string>{"Zorro"} : std::vector<std::string>{}),
            "");
        if (!c.saved) {
            EXPECT_EQ(now, before);
        }
        if (c.act == Act::Sigint || c.act == Act::CtrlC) {
            // The closing line, then the break's echo, as at a key wait.
            const size_t thanks = s.Output().find("Your Apply has saved.");
            ASSERT_NE(thanks, std::string::npos) << s.Output();
            EXPECT_NE(s.Output().find("^C", thanks), std::string::npos) << s.Output();
        }
    }
}

// An APPLY_TRACE that is a named pipe nobody reads holds up neither the
// launcher's note nor the door's own trace: the form comes up.
TEST_F(RunLogTest, ATraceFileThatIsAnUnreadPipeHoldsNothingUp) {
    const std::string fifo = dir / "trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0660), 0);
    PtySession s(Options("APPLY_TRACE=" + fifo + "\n"));
    EXPECT_TRUE(s.WaitFor("Handle:", 5000)) << s.Output();
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(5000), 255) << s.Output();
}

// Two nodes on one data directory, saving in either order: list gives each
// application the node and start time of its own run, from the log's at=N.
TEST_F(RunLogTest, ListTakesEachApplicationsNodeFromItsOwnRun) {
    for (const bool fiveFirst : {true, false}) {
        SCOPED_TRACE(fiveFirst ? "node 5 saves first" : "node 3 saves first");
        unlink((dir / "data/applydoor-run.log").c_str());
        unlink((dir / "data/applys.txt").c_str());
        SessionOptions three = Options("");
        SessionOptions five = three;
        five.argv.push_back("5");
        PtySession s3(three);
        PtySession s5(five);
        ASSERT_TRUE(s3.WaitFor("Handle:")) << s3.Output();
        ASSERT_TRUE(s5.WaitFor("Handle:")) << s5.Output();
        PtySession& first = fiveFirst ? s5 : s3;
        PtySession& second = fiveFirst ? s3 : s5;
        first.Send(std::string(fiveFirst ? "Cinco" : "Tres") + "\r\r\r\r\r\r\r\r");
        EXPECT_EQ(first.WaitExit(5000), 0) << first.Output();
        second.Send(std::string(fiveFirst ? "Tres" : "Cinco") + "\r\r\r\r\r\r\r\r");
        EXPECT_EQ(second.WaitExit(5000), 0) << second.Output();
        WaitUntil([&] {
            const std::string log =
                FileExists(dir / "data/applydoor-run.log") ? ReadFile(dir / "data/applydoor-run.log") : "";
            return std::count(log.begin(), log.end(), '\n') == 2;
        });
        const Result list = RunTool({Tool(), "list"}, {.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}}});
        EXPECT_EQ(list.code, 0) << list.err;
        EXPECT_EQ(list.err, "");
        const std::string log = ReadFile(dir / "data/applydoor-run.log");
        for (const auto& [handle, node, number] : {std::tuple{"Tres", "node 3", fiveFirst ? "2" : "1"},
                                                   std::tuple{"Cinco", "node 5", fiveFirst ? "1" : "2"}}) {
            SCOPED_TRACE(handle);
            const size_t at = list.out.find(std::string("  ") + node + "    " + handle + " |");
            ASSERT_NE(at, std::string::npos) << list.out;
            const size_t lineStart = list.out.rfind('\n', at) + 1;
            const std::string line = list.out.substr(lineStart, at - lineStart);
            // "   N  YYYY-MM-DD HH:MM:SS": the number, then the run's start as the log has it.
            EXPECT_EQ(line.substr(0, 4), std::string(3, ' ') + number) << line;
            const size_t logLine = log.find(std::string(" node=") + (node + 5));
            ASSERT_NE(logLine, std::string::npos) << log;
            EXPECT_EQ(line.substr(6, 19), log.substr(log.rfind('\n', logLine) + 1, 19)) << log;
        }
    }
}

// A caller's name or a setting's value cannot move the terminal of a sysop
// who watches the log or the launcher's messages: every control character
// (C0, DEL, C1 raw or as UTF-8) is escaped, and a message stays one line.
TEST_F(RunLogTest, NothingInTheLogOrTheMessagesMovesTheTerminal) {
    const std::string alias =
        "an\x1b[2Jita\x7f\x9b"
        "2J\xc2\x9b"
        "2J \xc3\xb1";
    WriteFile(dir / "door32.sys",
              "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nAna Perez\r\n" + alias + "\r\n20\r\n30\r\n1\r\n3\r\n");
    // A byte the line may hold: printable ASCII, or part of a whole UTF-8
    // character of U+00A0 and above.
    const auto raw = [](const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7F) return true;
            if (c >= 0x80 && c < 0xC2) return true;  // only continuations of a lead byte below
            if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
            if (c >= 0xC2) ++i;  // the names here hold two-byte characters only
        }
        return false;
    };
    SessionOptions o = Options("");
    PtySession s(o);
    ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
    s.Send("\x03");
    EXPECT_EQ(s.WaitExit(), 255);
    std::string line = LogLine(dir / "data/applydoor-run.log");
    ASSERT_FALSE(line.empty());
    line.pop_back();
    EXPECT_NE(line.find(" caller=\"an\\x1B[2Jita\\x7F\\x9B2J\\xC2\\x9B2J \xc3\xb1\" "), std::string::npos) << line;
    EXPECT_FALSE(raw(line)) << line;

    // A refusal naming a value with a line feed and an escape in it.
    const Result r = RunTool({Launcher(), "--connect", "127.0.0.1\n\x1b[2J:5", dir / "door32.sys"},
                             {.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}}});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot find 127.0.0.1\\x0A\\x1B[2J: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(raw(r.err.substr(0, r.err.size() - 1))) << r.err;
}
