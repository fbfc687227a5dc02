// The scripts behind `make run` (the door on the demo BBS) and `make local`
// (applylocal): however the program ends, the script says so in one line
// and names where the answers go; only a real failure of the program is
// passed on as a failure (which make then reports).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const char* const kPrompts[] = {"Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};

// A build directory of its own (the programs linked in), so the demo BBS
// lands in the test's scratch directory.
void LinkPrograms(const TempDir& build) {
    for (const char* program : {"applydoor", "applydoor-records", "applylocal"})
        ASSERT_EQ(symlink((BuildDir() + "/" + program).c_str(), (build / program).c_str()), 0) << program;
}

}  // namespace

TEST(Demo, SaysHowItEndedAndWhereTheAnswersGo) {
    struct Case {
        const char* script;  // in tools/
        const char* dir;     // where the script runs the program, in the build
        const char* label;
        bool complete;  // answer every question, else Ctrl-C at the first
        bool blockLog;  // applys.txt cannot be written
        int code;
        std::string line;  // after the build directory's name
    };
    const Case cases[] = {
        {"run-demo.sh", "demo-bbs", "Ctrl-C", false, false, 0,
         "Demo ended by Ctrl-C: nothing was written this time; applications go to BUILD/demo-bbs/applys.txt."},
        {"run-demo.sh", "demo-bbs", "completed", true, false, 0,
         "Demo ended: the application was appended to BUILD/demo-bbs/applys.txt."},
        {"run-demo.sh", "demo-bbs", "run-time error", true, true, 5,
         "Demo stopped with exit code 5 (a run-time error, shown above); applications go to "
         "BUILD/demo-bbs/applys.txt."},
        {"run-local.sh", "local", "Ctrl-C", false, false, 0,
         "applylocal ended by Ctrl-C: nothing was written this time; applications go to BUILD/local/applys.txt."},
        {"run-local.sh", "local", "completed", true, false, 0,
         "applylocal ended: the application was appended to BUILD/local/applys.txt."},
        {"run-local.sh", "local", "run-time error", true, true, 5,
         "applylocal stopped with exit code 5 (a run-time error, shown above); applications go to "
         "BUILD/local/applys.txt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.label);
        TempDir build;
        LinkPrograms(build);
        const std::string dir = build / c.dir;
        if (c.blockLog) {
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            ASSERT_EQ(mkdir((dir + "/applys.txt").c_str(), 0755), 0);
        }
        SessionOptions o;
        o.argv = {"bash", SourceDir() + "/tools/" + c.script, build.path()};
        o.env = {{"TERM", "xterm"}, {"APPLY_CHARSET", "utf8"}};
        o.cursorRow = 1;
        o.cursorColumn = 1;
        PtySession s(o);
        if (c.complete) {
            for (const char* prompt : kPrompts) {
                ASSERT_TRUE(s.WaitFor(prompt)) << s.Output();
                s.Send("x\r");
            }
        } else {
            ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
            s.Send("\x03");
        }
        EXPECT_EQ(s.WaitExit(), c.code) << s.Output();
        std::string line = c.line;
        line.replace(line.find("BUILD"), 5, build.path());
        EXPECT_NE(s.Output().find(line + "\r\n"), std::string::npos) << s.Output();
        EXPECT_EQ(FileExists(dir + "/applys.txt"), c.complete) << s.Output();
    }
}

// A newcomer's terminal is UTF-8 whatever the locale says (often none is
// set: LANG unset is the C locale), so the demo asks the terminal; a
// terminal that answers as CP437 gets CP437, and APPLY_CHARSET set by the
// user is kept as given.
TEST(Demo, ShowsTheScreenInTheTerminalsOwnCharset) {
    struct Case {
        const char* label;
        bool cp437Terminal;
        const char* lang;     // "" unset
        const char* charset;  // APPLY_CHARSET, "" unset
        const char* prompt;   // the first question as the terminal gets it
    };
    const Case cases[] = {
        {"UTF-8 terminal, no locale", false, "", "", "\xe2\x95\x93 Handle:"},
        {"UTF-8 terminal, C locale", false, "C", "", "\xe2\x95\x93 Handle:"},
        {"CP437 terminal, UTF-8 locale", true, "C.UTF-8", "", "\xd6 Handle:"},
        {"UTF-8 terminal, APPLY_CHARSET=cp437", false, "", "cp437", "\xd6 Handle:"},
        {"CP437 terminal, APPLY_CHARSET=utf8", true, "", "utf8", "\xe2\x95\x93 Handle:"},
    };
    for (const char* script : {"run-demo.sh", "run-local.sh"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(script) + ": " + c.label);
            TempDir build;
            LinkPrograms(build);
            SessionOptions o;
            o.argv = {"bash", SourceDir() + "/tools/" + script, build.path()};
            o.env = {
                {"TERM", "xterm"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", c.lang}, {"APPLY_CHARSET", c.charset}};
            o.cursorRow = 1;
            o.cursorColumn = 1;
            o.cp437 = c.cp437Terminal;
            PtySession s(o);
            ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
            EXPECT_NE(s.Output().find(c.prompt), std::string::npos) << s.Output();
            s.Send("\x03");
            EXPECT_EQ(s.WaitExit(), 0) << s.Output();
        }
    }
}
