// The door as a Linux BBS runs it: the launcher named as a stdio door on a
// DOOR32.SYS, on a terminal, with the real applydoor behind it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const char* const kPrompts[] = {"Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};

class BbsRun : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "data").c_str(), 0755);
        WriteFile(dir / "data/applydoor.conf", "APPLY_SCREEN=80x25\n");
        WriteFile(dir / "door32.sys",
                  "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nAna Perez\r\nanita\r\n20\r\n30\r\n1\r\n1\r\n");
    }

    SessionOptions Options() {
        SessionOptions o;
        o.argv = {Launcher(), dir / "door32.sys"};
        o.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}, {"APPLY_CHARSET", "utf8"}, {"TERM", "xterm"}};
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }

    TempDir dir;
};

// Processes still in the terminal's session (the session leader's pid).
std::vector<int> SessionMembers(int sid) {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    while (const dirent* e = readdir(proc)) {
        const int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid pgrp session ...
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state;
        int ppid, pgrp, session;
        if (sscanf(line.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) == 4 && session == sid &&
            state != 'Z')
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// tmux may show a pane dead a moment before it knows the exit status, and
// WaitExit then gives kTimedOut at once; asking again gets the status.
int ExitStatus(TmuxSession& t) {
    int code = kTimedOut;
    for (int tries = 0; tries < 3 && code == kTimedOut; ++tries) code = t.WaitExit();
    return code;
}

}  // namespace

TEST_F(BbsRun, CallerSeesTheBarAndTheFormIsLoggedInTheDataDirectory) {
    TmuxSession t(Options());
    ASSERT_TRUE(t.WaitForScreen("Handle:")) << t.Screen();
    const std::vector<std::string> top = t.ScreenLines();
    EXPECT_EQ(top[0].substr(0, 29), "anita                        ") << t.Screen();
    EXPECT_NE(top[0].find("SecLvl:[20"), std::string::npos) << top[0];
    // DOOR32.SYS names no location: the real name is below the alias.
    EXPECT_EQ(top[1].substr(0, 10), "Ana Perez ") << t.Screen();

    const std::vector<std::string> answers = {"Zorro",   "Ana Perez", "555-0101",  "La Cueva",
                                              "ninguno", "sysop",     "porque si", "nada"};
    for (int q = 0; q < 8; ++q) {
        ASSERT_TRUE(t.WaitForScreen(kPrompts[q])) << t.Screen();
        t.SendText(answers[q]);
        t.SendKey("Enter");
    }
    ASSERT_EQ(ExitStatus(t), 0) << t.Screen();
    const std::string log = ReadFile(dir / "data/applys.txt");
    EXPECT_NE(log.find("Handle:\r\nZorro\r\nNombre:\r\nAna Perez\r\n"), std::string::npos) << log;
    const std::string end = "- End Of Apply Of: Zorro -\r\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    EXPECT_FALSE(FileExists(dir / "data/node1/applys.txt"));
    EXPECT_TRUE(FileExists(dir / "data/node1/HVDOOR.1"));
}

TEST_F(BbsRun, HangUpMidFormEndsEveryProcessAndWritesNothing) {
    struct Case {
        const char* label;
        bool closeTerminal;  // the BBS drops the line, else it sends SIGHUP
    };
    for (const Case c : {Case{"SIGHUP", false}, Case{"terminal closed", true}}) {
        SCOPED_TRACE(c.label);
        PtySession s(Options());
        ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
        s.Send("Zorro\r");
        ASSERT_TRUE(s.WaitFor("Nombre:")) << s.Output();
        const size_t typed = s.Output().size();
        s.Send("Ana");
        ASSERT_TRUE(s.WaitFor("Ana", 5000, typed)) << "the half answer was not echoed";

        const auto start = std::chrono::steady_clock::now();
        if (c.closeTerminal) s.CloseTerminal();
        else s.Signal(SIGHUP);
        const int code = s.WaitExit(1000);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(code, 255);
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_EQ(SessionMembers(s.pid()), std::vector<int>{});
        EXPECT_FALSE(FileExists(dir / "data/applys.txt"));
    }
}

// Linux BBSes write COM1: into DOOR.SYS and DORINFO1.DEF for a telnet caller
// too. With no port map the caller is on the door's terminal: the form
// starts (no missing-driver line) and Ctrl-C ends it as usual.
TEST_F(BbsRun, ComPortWithoutAPortMapIsTheCallersTerminal) {
    std::string doorSys;
    for (const char* line : {"COM1:",   "38400", "8", "1", "38400", "Y", "Y", "Y", "Y",  "ANA",
                             "Sevilla", "",      "",  "",  "20",    "",  "",  "",  "30", "GR"})
        doorSys += std::string(line) + "\r\n";
    WriteFile(dir / "DOOR.SYS", doorSys);
    WriteFile(dir / "DORINFO1.DEF",
              "Test BBS\r\nSys\r\nOp\r\nCOM1:\r\n38400 BAUD,N,8,1\r\n0\r\nANA\r\nPEREZ\r\nSevilla\r\n1\r\n"
              "20\r\n30\r\n");
    for (const char* drop : {"DOOR.SYS", "DORINFO1.DEF"}) {
        SCOPED_TRACE(drop);
        SessionOptions o = Options();
        o.argv = {Launcher(), dir / drop};
        o.env.push_back({"APPLY_FOSSIL", ""});
        PtySession s(o);
        ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
        EXPECT_EQ(s.Output().find("Fossil"), std::string::npos) << s.Output();
        s.Send("\x03");
        EXPECT_EQ(s.WaitExit(), 255) << s.Output();
    }
}

// A BBS with a large environment (here 40 KB of other variables, more than
// a DOS environment block holds): the launcher's SYSTEM and the limit set by
// its option both reach the door, which shows the form and ends idle.
TEST_F(BbsRun, ALargeEnvironmentLosesNoSetting) {
    SessionOptions o = Options();
    for (int i = 0; i < 40; ++i) o.env.push_back({"BBS_VAR_" + std::to_string(i), std::string(1000, 'v')});
    o.argv = {Launcher(), "--idle", "2", dir / "door32.sys"};
    PtySession s(o);
    ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
    EXPECT_EQ(s.WaitExit(6000), 0) << s.Output();
    EXPECT_NE(s.Output().find("Sesi\xC3\xB3n cerrada por inactividad."), std::string::npos) << s.Output();
}
