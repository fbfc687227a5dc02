// The door with APPLY_REMOTE=fossil: the sysop's console on one
// pseudo-terminal, the caller on another standing in for the serial device
// (APPLY_FOSSIL=1=<its slave>). The caller's bytes are read by the strict
// ANSI-BBS model; the caller answers the form over the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ansi/probe.h"
#include "records_fixture.h"
#include "tests/console/bbs_term.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"

using namespace doorkit_test;
using namespace testsupport;

namespace {

// The caller's end of the line: the master of a pseudo-terminal whose slave
// the door's FOSSIL port opens.
class CallerLine {
public:
    CallerLine() {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        name_ = name;
        struct termios t = {};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // The door opens the slave by name; it must not hold this end too.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~CallerLine() {
        Close();
        if (slave_ >= 0) close(slave_);
    }
    const std::string& name() const { return name_; }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    bool WaitFor(const std::string& needle, int timeoutMs = 5000, size_t from = 0) {
        return WaitUntil(
            [&] {
                Read();
                return received_.size() >= from && received_.find(needle, from) != std::string::npos;
            },
            timeoutMs);
    }
    void Drain(int ms) {
        WaitUntil(
            [&] {
                Read();
                return false;
            },
            ms);
    }
    // The caller hangs up: the slave's other side is gone.
    void Close() {
        if (master_ >= 0) close(master_);
        master_ = -1;
        // The door holds the slave open: the test's own copy goes too, so
        // the hang-up is seen.
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
    }
    const std::string& Received() const { return received_; }
    // The caller stops taking bytes (as with XOFF or CTS dropped): output
    // on the line is suspended, and then resumed.
    void Suspend(bool stop) { tcflow(slave_, stop ? TCOOFF : TCOON); }

private:
    void Read() {
        if (master_ < 0) return;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return;
            received_.append(buf, static_cast<size_t>(n));
        }
    }
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
    std::string received_;
};

class RemoteRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A caller on COM1 at 38400 bps, not at the local keyboard, with the
        // status bar shown.
        config.Text(174, dir.path()).Text(723, dir.path()).Byte(857, 1).Long(858, 38400);
        config.Byte(862, 'N').Byte(863, 8).Byte(864, 1).Byte(1546, 15).Byte(1547, 1).Byte(1548, 14);
        caller.Text(0, "Juan Perez").Text(31, "Buenos Aires").Text(202, "zvk").Byte(214, 10);
        caller.Long(368, 3600).Byte(754, 1).Byte(756, 1).Text(761, "ANS").Byte(765, 0).Long(1114, 38400);
        WriteFile(dir / "CONFIG.1", config.bytes());
        WriteFile(dir / "HVDOOR.1", caller.bytes());
    }
    SessionOptions Options(const std::string& remote, const std::string& device) const {
        SessionOptions o;
        o.argv = {BuildDir() + "/applydoor", "1"};
        o.env = {{"LC_ALL", ""},       {"LC_CTYPE", ""},
                 {"LANG", ""},         {"APPLY_CHARSET", ""},
                 {"APPLY_TRACE", ""},  {"APPLY_TERMINAL", ""},
                 {"APPLY_SCREEN", ""}, {"SYSTEM", dir.path()},
                 {"APPLY_REMOTE", ""}, {"APPLY_FOSSIL", "1=" + device}};
        if (!remote.empty()) o.env.push_back({"APPLY_REMOTE", remote});
        o.cwd = dir.path();
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }
    // The form answered at the local keyboard, as without the mirror.
    std::string LocalSession(const std::string& remote, CallerLine& line) {
        unlink((dir / "applys.txt").c_str());
        PtySession s(Options(remote, line.name()));
        size_t from = 0;
        const int missed = AnswerForm(s, 5000, "\r", from);
        EXPECT_EQ(missed, -1) << "prompt " << missed << "\n" << s.Output();
        EXPECT_EQ(s.WaitExit(), 0) << s.Output();
        return s.Output();
    }
    std::string Applys() { return ReadFile(dir / "applys.txt"); }

    TempDir dir;
    RecordImage config = ConfigImage();
    RecordImage caller = CallerImage();
};

std::string Row(BbsTerm& t, int y) {
    std::string s;
    for (int x = 1; x <= t.cols; ++x) s += static_cast<char>(t.At(x, y).cp);
    return s;
}

// The caller answers over the line, with the line ends and keys a BBS
// terminal sends: CR NUL, a doorway F1 (NUL 3Bh) that changes nothing, an
// Esc that erases what was typed. The log block is the one the same answers
// typed locally give; the caller sees the window's rows 3-25 as rows 1-23,
// within the ANSI-BBS repertoire; the sysop's screen is the one a session
// without the mirror shows.
TEST_F(RemoteRun, CallerAnswersOverTheLineAndSeesTheWindow) {
    std::string localBytes, localApplys;
    {
        CallerLine unused;
        localBytes = LocalSession("", unused);
        localApplys = Applys();
        unused.Drain(200);
        EXPECT_EQ(unused.Received(), "") << "the line carried bytes with the mirror off";
    }
    unlink((dir / "applys.txt").c_str());
    CallerLine line;
    PtySession door(Options("fossil", line.name()));
    // The local terminal answers the start-up's cursor query now, as a real
    // one does; answered only once the door's output is read at its end, the
    // reply would meet a terminal already back in its echoing mode.
    ASSERT_TRUE(door.WaitFor("\x1b[6n", 5000)) << door.Output();
    size_t from = 0;
    const int missed = AnswerForm(line, 5000, std::string("\r\0", 2), from, [&](int q) {
        if (q == 1) line.Send(std::string("oops\x1b", 5));
        if (q == 2) line.Send(std::string("\0\x3b", 2));
    });
    ASSERT_EQ(missed, -1) << "prompt " << missed << "\n" << line.Received();
    ASSERT_EQ(door.WaitExit(), 0) << door.Output();
    ASSERT_TRUE(line.WaitFor("Velmo Staff.", 5000, from));
    EXPECT_EQ(Applys(), localApplys);

    BbsTerm remote(80, 25, false);
    remote.Feed(line.Received());
    ASSERT_TRUE(remote.faults.empty()) << remote.faults.front();
    EXPECT_EQ(remote.wrapScrolls + remote.lineScrolls, 0) << "the caller's screen scrolled by itself";
    BbsTerm local(80, 25, false), without(80, 25, false);
    local.Feed(door.Output());
    without.Feed(localBytes);
    for (int y = 1; y <= 25; ++y) {
        if (y > 1) {
            EXPECT_EQ(Row(local, y), Row(without, y)) << "local row " << y;
        }
        if (y >= 3) {
            EXPECT_EQ(Row(remote, y - 2), Row(local, y)) << "caller row " << y - 2;
        }
    }
    EXPECT_EQ(Row(local, 1).substr(0, 60), Row(without, 1).substr(0, 60));  // the free memory aside
    EXPECT_EQ(Row(remote, 24), std::string(80, ' '));
    EXPECT_EQ(remote.y, local.y - 2);
    EXPECT_NE(Row(remote, 22).find("Velmo Staff."), std::string::npos);
}

// A caller whose line takes no more bytes does not hold up the sysop: the
// form goes on at the local keyboard to its end. Once the line moves again
// the caller's screen catches up with all of it, nothing lost.
TEST_F(RemoteRun, CallerWhoStopsReadingDoesNotStopTheLocalScreen) {
    CallerLine line;
    PtySession door(Options("fossil", line.name()));
    ASSERT_TRUE(line.WaitFor(kPrompts[0]));
    line.Suspend(true);
    size_t from = 0;
    const int missed = AnswerForm(door, 5000, "\r", from);
    ASSERT_EQ(missed, -1) << "prompt " << missed << "\n" << door.Output();
    ASSERT_TRUE(door.WaitFor("Velmo Staff.", 5000, from)) << door.Output();
    line.Drain(200);
    EXPECT_EQ(line.Received().find("Velmo Staff."), std::string::npos) << "the line was not held up";
    line.Suspend(false);
    ASSERT_EQ(door.WaitExit(), 0) << door.Output();
    ASSERT_TRUE(line.WaitFor("Velmo Staff."));
    BbsTerm remote(80, 25, false), local(80, 25, false);
    remote.Feed(line.Received());
    local.Feed(door.Output());
    ASSERT_TRUE(remote.faults.empty()) << remote.faults.front();
    for (int y = 3; y <= 25; ++y) EXPECT_EQ(Row(remote, y - 2), Row(local, y)) << "caller row " << y - 2;
}

// A line that takes nothing of the door's output for the idle limit has
// lost its caller, though keys still come over it: the door ends as at a
// hang-up.
TEST_F(RemoteRun, ALineThatTakesNothingForTheIdleLimitIsTheCallerGone) {
    CallerLine line;
    SessionOptions o = Options("fossil", line.name());
    o.env.push_back({"APPLY_IDLE_SECONDS", "2"});
    PtySession door(o);
    ASSERT_TRUE(line.WaitFor(kPrompts[0]));
    line.Suspend(true);
    const auto stopped = std::chrono::steady_clock::now();
    int code = kTimedOut;
    for (int i = 0; i < 12 && code == kTimedOut; ++i) {  // a key every half second: never idle
        line.Send("z");
        code = door.WaitExit(500);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_EQ(code, 255) << door.Output();
    EXPECT_GT(took, 1.7);
    EXPECT_LT(took, 3.5);
    EXPECT_FALSE(FileExists(dir / "applys.txt"));
}

// The idle limit counts the caller's keys: a caller who types stays, one
// who stops is signed off, and sees the line that says so.
TEST_F(RemoteRun, IdleLimitCountsTheCallersKeys) {
    CallerLine line;
    SessionOptions o = Options("fossil", line.name());
    o.env.push_back({"APPLY_IDLE_SECONDS", "2"});
    PtySession door(o);
    ASSERT_TRUE(line.WaitFor(kPrompts[0]));
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        line.Send("z");
    }
    EXPECT_EQ(door.WaitExit(0), kTimedOut) << "signed off while the caller typed";
    EXPECT_EQ(door.WaitExit(5000), 0) << door.Output();
    EXPECT_TRUE(line.WaitFor("inactividad", 2000)) << line.Received();
    EXPECT_FALSE(FileExists(dir / "applys.txt"));
}

// A caller who pastes the whole form at once sends more keys than the
// door's queues hold: the rest waits in the driver's buffer, none is lost.
TEST_F(RemoteRun, APastedFormLosesNoKeys) {
    CallerLine line;
    PtySession door(Options("fossil", line.name()));
    ASSERT_TRUE(line.WaitFor(kPrompts[0]));
    std::string paste, expected;
    for (int q = 0; q < 8; ++q) {
        const std::string answer = "answer " + std::to_string(q) + " abcdefghijklmnopqrstuvwxyz";
        paste += answer + std::string("\r\0", 2);
        expected += answer + "\r\n";
    }
    ASSERT_GT(paste.size(), 200u);
    line.Send(paste);
    ASSERT_EQ(door.WaitExit(), 0) << door.Output();
    // Lines 3, 5, ... 17 of the block are the answers.
    const std::string block = Applys();
    std::string answers;
    int n = 1;
    for (size_t at = 0, end; (end = block.find("\r\n", at)) != std::string::npos; at = end + 2, ++n)
        if (n % 2 == 1 && n >= 3 && n <= 17) answers += block.substr(at, end + 2 - at);
    EXPECT_EQ(answers, expected) << block;
}

TEST_F(RemoteRun, CallerHangingUpEndsTheDoorAsAHangUp) {
    CallerLine line;
    PtySession door(Options("fossil", line.name()));
    ASSERT_TRUE(line.WaitFor(kPrompts[0]));
    line.Send(std::string("Zorro\r\0", 7));
    ASSERT_TRUE(line.WaitFor(kPrompts[1]));
    line.Close();
    EXPECT_EQ(door.WaitExit(), 255) << door.Output();
    EXPECT_FALSE(FileExists(dir / "applys.txt"));
}

TEST_F(RemoteRun, OtherValuesAreRefusedBeforeAnythingIsShown) {
    for (const char* value : {"on", "fossil1", "COM1"}) {
        SCOPED_TRACE(value);
        CallerLine line;
        PtySession door(Options(value, line.name()));
        EXPECT_EQ(door.WaitExit(), 1);
        std::string shown = door.Output();
        uint8_t query[TerminalProbe::kQueryBytes];
        const std::string asked(reinterpret_cast<const char*>(query), static_cast<size_t>(TerminalProbe::Query(query)));
        if (shown.rfind(asked, 0) == 0) shown.erase(0, asked.size());  // the console's terminal query
        EXPECT_EQ(shown, "applydoor: APPLY_REMOTE=" + std::string(value) + ": fossil or off\n");
        line.Drain(100);
        EXPECT_EQ(line.Received(), "");
    }
    // "off" in any case is the default.
    CallerLine line;
    LocalSession("OFF", line);
    line.Drain(100);
    EXPECT_EQ(line.Received(), "");
}

}  // namespace
