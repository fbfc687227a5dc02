// No caller holds a node: a screen of any height, a caller who reads
// nothing (on a terminal, a pipe or a socket), a telnet negotiation flood,
// closed standard descriptors and a signal at any moment of the start-up
// all let the door end, with the run's log line, and leave no process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tests/tools/runner.h"
#include "tests/tools/socket_bbs.h"

using namespace testsupport;
using namespace toolstest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHandle = 5;  // the descriptor a socket BBS leaves open for the door

const char* const kPrompts[] = {"Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

class HeldNode : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "data").c_str(), 0755);
        Conf("");
        // DOOR32.SYS as a socket BBS writes it; without a socket on handle 5
        // the door runs on the standard streams.
        WriteFile(dir / "door32.sys",
                  "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nAna Perez\r\nanita\r\n20\r\n30\r\n1\r\n3\r\n");
    }

    void Conf(const std::string& extra) { WriteFile(dir / "data/applydoor.conf", "APPLY_SCREEN=80x25\n" + extra); }

    Env BbsEnv() { return {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}, {"APPLY_CHARSET", "utf8"}}; }

    SessionOptions LauncherOnTerminal(std::vector<std::string> args = {}) {
        SessionOptions o;
        o.argv = {Launcher()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.argv.push_back(dir / "door32.sys");
        o.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"},
                 {"APPLY_CHARSET", "utf8"},
                 {"APPLY_IDLE_SECONDS", ""},
                 {"APPLY_TIME_LIMIT", ""},
                 {"APPLY_SCREEN", ""}};
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }

    std::string Log() { return FileExists(LogPath()) ? ReadFile(LogPath()) : ""; }
    std::string LogPath() { return dir / "data/applydoor-run.log"; }
    // The log once it holds `lines` whole lines.
    std::string LogOf(size_t lines) {
        std::string text;
        WaitUntil([&] {
            text = Log();
            return Count(text, "\n") >= lines && text.back() == '\n';
        });
        return text;
    }

    TempDir dir;
};

}  // namespace

// The console counts rows in bytes: a screen of 255 rows (or more, cut to
// 255) reaches the form, and the caller's hang-up ends it.
TEST_F(HeldNode, AScreenOfEveryHeightTheConsoleCountsStartsTheFormAndAHangUpEndsIt) {
    enum class Program { Local, Launcher };
    for (const Program program : {Program::Local, Program::Launcher}) {
        for (const char* screen : {"40x255", "40x1000", "80x255", "80x204"}) {
            SCOPED_TRACE(std::string(program == Program::Local ? "applylocal " : "the launcher ") + screen);
            SessionOptions o = LauncherOnTerminal();
            if (program == Program::Local) {
                o.argv = {BuildDir() + "/applylocal"};
                o.cwd = dir.path();
            }
            o.env.push_back({"APPLY_SCREEN", screen});
            PtySession s(o);
            ASSERT_TRUE(s.WaitFor("Handle:", 10000)) << s.Output().size() << " bytes shown";
            s.CloseTerminal();
            EXPECT_EQ(s.WaitExit(5000), 255);
        }
    }
}

