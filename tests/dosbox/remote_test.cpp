// APPLYDOR.EXE in DOSBox with APPLY_REMOTE=fossil and the caller on COM1:
// DOSBox's nullmodem, the tests' FOSSIL driver, and a caller on a TCP
// connection (a raw socket, or Debian's telnet in tmux as a caller would
// use it). ANSWER.COM plays the BBS that answers the call and starts the
// door. The caller's answers give the applys.txt the Linux build gives for
// the same answers typed at its console; the local screen is the one a run
// without the mirror leaves.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "crosscheck.h"
#include "tests/console/bbs_term.h"
#include "tests/support/applys.h"
#include "tests/support/dosbox.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"

namespace {

using namespace crosscheck;
using testsupport::DosBox;
using testsupport::DosRun;
using testsupport::DosScreen;
using testsupport::FossilMode;
using testsupport::kAnswers;
using testsupport::kPrompts;
using testsupport::LineClient;
using testsupport::TempDir;

// A remote caller on COM1 at 38400 bps with the status bar.
const std::vector<std::string> kSettings = {"dropFileDir=C:\\BBS",
                                            "captureDir=C:\\BBS",
                                            "fossilPort=1",
                                            "modemSpeed=38400",
                                            "parity=N",
                                            "dataBits=8",
                                            "stopBits=1",
                                            "barColor=15",
                                            "barBackground=1",
                                            "barAlertColor=14",
                                            "callerName=Ana Torres",
                                            "callerDetail=Rosario BBS",
                                            "securityLevel=20",
                                            "timeAllowed=3600",
                                            "statusBarOn=1",
                                            "emulation=ANS",
                                            "localSession=0",
                                            "connectBaud=38400"};

std::vector<Key> AllAnswers(const char* const (&answers)[8] = kAnswers) {
    std::vector<Key> keys;
    for (const char* a : answers) keys = keys + Text(a) + std::vector<Key>{kEnter};
    return keys;
}

class RemoteDoor : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testsupport::DosToolsMissing();
        if (!missing.empty()) FAIL() << missing;
        dosProgram = DosProgram("APPLYDOR.EXE");
        if (dosProgram.empty()) FAIL();
        const auto [code, out] = testsupport::WriteRecordsWith(root / "BBS", "1", kSettings);
        ASSERT_EQ(code, 0) << out;
    }
    // A DOSBox with the records, the door, and COM1 on a TCP port.
    void Prepare(DosBox& box, const std::string& remote) {
        for (const char* name : {"BBS/CONFIG.1", "BBS/HVDOOR.1"}) box.Put(name, testsupport::ReadFile(root / name));
        box.Install(dosProgram);
        box.SetEnv("SYSTEM", "C:\\BBS\\");
        // The environment is as large either way (a variable of the same
        // size stands in for APPLY_REMOTE), so the door loads at the same
        // address and the free memory in its status bar compares.
        if (!remote.empty()) box.SetEnv("APPLY_REMOTE", remote);
        else box.SetEnv("XPPLY_REMOTE", "fossil");
        box.UseSerialLine();
        box.SetTimeoutMs(60000);
    }
    // The door started with the mirror on, after ANSWER.COM (with its
    // options) has answered the call; the keys come from the caller.
    void StartRemote(DosBox& box, const std::string& answer = "D:\\ANSWER.COM") {
        Prepare(box, "fossil");
        box.RunBefore(answer);
        box.SetKeysMayRunOut(false);
        box.Start("C:\\APPLYDOR.EXE", "1");
    }
    // The form answered at the local keyboard of each build, as the Parts
    // have it: the local screen and applys.txt to compare with.
    DosRun LocalDos() {
        DosBox box;
        Prepare(box, "");
        box.RunBefore("D:\\ANSWER.COM");
        box.SetKeys(DosKeys(AllAnswers()));
        box.Start("C:\\APPLYDOR.EXE", "1");
        LineClient caller(box.LinePort());
        caller.Send("\r");
        DosRun run = box.Finish();
        localApplys = box.Has("APPLYS.TXT") ? box.Get("APPLYS.TXT") : "";
        caller.Drain(200);
        offLine = caller.Received();
        return run;
    }
    std::string LinuxApplys(const char* const (&answers)[8] = kAnswers) {
        // The modem the records name needs a driver: port 1 on a
        // pseudo-terminal that nobody reads.
        int master = -1, slave = -1;
        char name[128] = {};
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        const std::vector<std::pair<std::string, std::string>> env = {{"APPLY_FOSSIL", std::string("1=") + name},
                                                                      {"APPLY_REMOTE", ""},
                                                                      {"SYSTEM", "C:\\BBS\\"},
                                                                      {"APPLY_DRIVE_C", root.path()}};
        testsupport::RunCommand({"rm", "-f", root / "applys.txt"});
        const LinuxRun run =
            RunLinux({testsupport::BuildDir() + "/applydoor", "1"}, root.path(), env, AllAnswers(answers));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        close(master);
        close(slave);
        return testsupport::FileExists(root / "applys.txt") ? testsupport::ReadFile(root / "applys.txt") : "";
    }

    std::string dosProgram;
    TempDir root;  // drive C: of the Linux build
    std::string localApplys;
    std::string offLine;  // what the line carried with the mirror off
};

std::string Row(BbsTerm& t, int y) {
    std::string s;
    for (int x = 1; x <= t.cols; ++x) s += static_cast<char>(t.At(x, y).cp);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The caller answers over a raw connection with a BBS terminal's keys
// (CR NUL line ends, a doorway F1, an Esc that erases a typo).
TEST_F(RemoteDoor, CallerCompletesTheFormOverTheLine) {
    const DosRun local = LocalDos();
    ASSERT_TRUE(local.finished) << local.Describe();
    ASSERT_EQ(local.exitCode, 0) << local.Describe();
    EXPECT_EQ(offLine, "") << "the line carried bytes with the mirror off";
    EXPECT_EQ(localApplys, LinuxApplys());

    DosBox box;
    StartRemote(box);
    LineClient caller(box.LinePort());
    ASSERT_TRUE(caller.Connected());
    caller.Send("\r");
    size_t from = 0;
    const int missed = testsupport::AnswerForm(caller, 20000, std::string("\r\0", 2), from, [&](int q) {
        if (q == 1) caller.Send(std::string("oops\x1b", 5));
        if (q == 2) caller.Send(std::string("\0\x3b", 2));
    });
    ASSERT_EQ(missed, -1) << "prompt " << missed << "\n" << caller.Received();
    EXPECT_TRUE(caller.WaitFor("Velmo Staff.", 20000, from));
    const DosRun run = box.Finish();
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_EQ(box.Get("APPLYS.TXT"), localApplys);
    ExpectSameScreen(run.screen, local.screen);

    BbsTerm remote(80, 25, false);
    remote.Feed(caller.Received());
    ASSERT_TRUE(remote.faults.empty()) << remote.faults.front();
    for (int y = 3; y <= 25; ++y) EXPECT_EQ(Row(remote, y - 2), run.screen.Row(y)) << "caller row " << y - 2;
}

// A caller whose terminal answers the door's query at start: with a scroll
// region its window scrolls at its own rows, without one as before; either
// way it ends showing the window, a terminal of fewer rows its bottom rows.
TEST_F(RemoteDoor, CallerWhoseTerminalAnswersSeesTheWindowScrolledItsWay) {
    ASSERT_EQ(LocalDos().exitCode, 0);
    const struct {
        bool region;
        int rows;
    } terminals[] = {{true, 25}, {false, 25}, {true, 20}};
    for (const auto& t : terminals) {
        const std::string name = std::string(t.region ? "region, " : "no region, ") + std::to_string(t.rows) + " rows";
        DosBox box;
        StartRemote(box);
        LineClient caller(box.LinePort());
        ASSERT_TRUE(caller.Connected());
        caller.Send("\r");
        BbsTerm remote(80, t.rows, false);
        remote.region = t.region;
        const size_t queried = AnswerStartupQuery(caller, remote, 20000);
        ASSERT_NE(queried, 0u) << caller.Received();
        size_t from = 0;
        const int missed = testsupport::AnswerForm(caller, 20000, std::string("\r\0", 2), from);
        ASSERT_EQ(missed, -1) << "prompt " << missed << "\n" << caller.Received();
        EXPECT_TRUE(caller.WaitFor("Velmo Staff.", 20000, from));
        const DosRun run = box.Finish();
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(box.Get("APPLYS.TXT"), localApplys) << name;
        remote.Feed(caller.Received().substr(queried));
        ASSERT_TRUE(remote.faults.empty()) << name << ": " << remote.faults.front();
        const int mirrored = t.rows < 23 ? t.rows : 23;
        for (int y = 1; y <= mirrored; ++y)
            EXPECT_EQ(Row(remote, y), run.screen.Row(25 - mirrored + y)) << name << ": caller row " << y;
        EXPECT_EQ(remote.lineScrolls > 0, t.region) << name;
    }
}

TEST_F(RemoteDoor, CallerClosingMidFormIsAHangUp) {
    DosBox box;
    StartRemote(box);
    {
        LineClient caller(box.LinePort());
        caller.Send("\r");
        ASSERT_TRUE(caller.WaitFor(kPrompts[0], 20000));
        caller.Send(std::string("Zorro\r\0", 7));
        ASSERT_TRUE(caller.WaitFor(kPrompts[1], 20000));
    }
    const DosRun run = box.Finish();
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_FALSE(box.Has("APPLYS.TXT"));
}

// The caller goes after the last answer's Enter: as it is sent, once the
// door has taken it (its echo has come back, the block is being written),
// and during the closing lines. APPLYS.TXT holds the earlier block and at
// most this one, whole; once the Enter was taken the block is there. The
// run ends as a hang-up (255) when the door sees the carrier go while it
// still has lines to send; DOSBox's line tells late, so a door that was
// through by then ends normally (0), and only with its block written.
TEST_F(RemoteDoor, CallerGoingAfterTheLastEnterLeavesTheBlockWholeOrNone) {
    enum class At { EnterSent, EnterEchoed, ClosingLine };
    const struct {
        const char* name;
        At at;
        bool saved;  // the block must be there
    } cases[] = {
        {"at the Enter", At::EnterSent, false},
        {"as the block is written", At::EnterEchoed, true},
        {"during the closing lines", At::ClosingLine, true},
    };
    const std::string before = testsupport::ApplysBlockText({"uno", "", "", "", "", "", "", ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosBox box;
        box.Put("APPLYS.TXT", before);
        StartRemote(box);
        {
            LineClient caller(box.LinePort());
            ASSERT_TRUE(caller.Connected());
            caller.Send("\r");
            for (int q = 0; q < 8; ++q) {
                ASSERT_TRUE(caller.WaitFor(kPrompts[q], 20000)) << "prompt " << q << "\n" << caller.Received();
                caller.Send(q < 7 ? std::string(kAnswers[q]) + std::string("\r\0", 2) : std::string(kAnswers[q]));
            }
            ASSERT_TRUE(caller.WaitFor(kAnswers[7], 20000));
            const size_t from = caller.Received().size();
            caller.Send(std::string("\r\0", 2));
            if (c.at == At::EnterEchoed) {
                ASSERT_TRUE(caller.WaitForBytes(from + 1, 20000));
            }
            if (c.at == At::ClosingLine) {
                ASSERT_TRUE(caller.WaitFor("Your Apply has saved", 20000, from));
            }
        }  // the caller hangs up
        const DosRun run = box.Finish();
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_TRUE(run.exitCode == 255 || run.exitCode == 0) << run.Describe();
        const std::string now = box.Get("APPLYS.TXT");
        const bool saved = c.saved || run.exitCode == 0;
        EXPECT_EQ(testsupport::CheckWholeBlocks(now, before,
                                                saved ? std::vector<std::string>{"Zorro"} : std::vector<std::string>{}),
                  "");
        EXPECT_LE(testsupport::ParseApplys(now, before).blocks.size(), 1u);
    }
}

// A driver without the block write (19h not answered) gets the bytes one by
// one (01h), each after a look at the room (03h): the caller still sees
// the form. (The caller's terminal answers the query: the log holds the
// first calls only, and the rest of the query is the first run of sends.)
TEST_F(RemoteDoor, DriverWithoutBlockWriteGetsSingleBytes) {
    DosBox box;
    box.SetFossilDriverOptions("/D /N");
    box.SetFossil(FossilMode::LogOnly);
    StartRemote(box);
    {
        LineClient caller(box.LinePort());
        caller.Send("\r");
        BbsTerm remote(80, 25, false);
        ASSERT_NE(AnswerStartupQuery(caller, remote, 20000), 0u) << caller.Received();
        ASSERT_TRUE(caller.WaitFor(kPrompts[0], 20000)) << caller.Received();
    }
    const DosRun run = box.Finish();
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 255);
    int blockWrites = 0, sends = 0;
    for (const auto& call : run.int14) {
        const int function = call.in.ax >> 8;
        if (function == 0x19) ++blockWrites;
        if (function == 0x01) ++sends;
    }
    EXPECT_EQ(blockWrites, 1) << "tried once, then no more";
    EXPECT_GT(sends, 10) << run.int14.size() << " calls logged";
}

// With the setting off the door makes no call that sends (01h, 0Bh, 19h),
// as every int 14h call logged on its way to the driver shows.
TEST_F(RemoteDoor, SettingOffSendsNothing) {
    DosBox box;
    Prepare(box, "off");
    box.RunBefore("D:\\ANSWER.COM");
    box.SetFossil(FossilMode::LogOnly);
    box.SetKeys(DosKeys(AllAnswers()));
    box.Start("C:\\APPLYDOR.EXE", "1");
    LineClient caller(box.LinePort());
    caller.Send("\r");
    const DosRun run = box.Finish();
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 0);
    caller.Drain(200);
    EXPECT_EQ(caller.Received(), "");
    ASSERT_FALSE(run.int14.empty());
    for (const auto& call : run.int14) {
        const int function = call.in.ax >> 8;
        EXPECT_TRUE(function == 0x04 || function == 0x00) << "function " << function;
    }
}

// Debian's telnet in tmux, as a caller would use it: the form as the
// caller sees it is the window as the local screen shows it, and the
// caller's answers make the same applys.txt. tmux is a UTF-8 terminal, not a
// CP437 one: it takes a CP437 glyph byte and the byte after it for one
// character, so only the rows of ASCII cells are compared (the raw caller's
// case checks every cell on the strict ANSI-BBS model). The caller answers
// in ASCII but for one n-tilde, which it types as a UTF-8 terminal sends it,
// its two bytes a few timer ticks apart as a slow line may carry them: it is
// stored as CP437 A4h.
TEST_F(RemoteDoor, TelnetCallerSeesTheWindowAndAnswers) {
    if (!testsupport::FileExists("/usr/bin/telnet")) FAIL() << "telnet not found: install the Debian package telnet";
    const char* const answers[] = {"Zorro",   "Juan Pe\244a", "555-0101",  "La Cueva",
                                   "ninguno", "sysop",        "porque si", "fin"};
    const std::string linuxApplys = LinuxApplys(answers);
    DosBox box;
    StartRemote(box, "D:\\ANSWER.COM /T");
    testsupport::SessionOptions o;
    // A minus before the port: the client negotiates as on the telnet port.
    o.argv = {"telnet", "--", "127.0.0.1", "-" + std::to_string(box.LinePort())};
    testsupport::TmuxSession telnet(o);
    for (int q = 0; q < 8; ++q) {
        ASSERT_TRUE(telnet.WaitForScreen(kPrompts[q], 20000)) << "prompt " << q << "\n" << telnet.Screen();
        if (q == 1) {
            telnet.SendText("Juan Pe");
            telnet.SendHex("\xC3");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            telnet.SendHex("\xB1");
            telnet.SendText("a");
        } else {
            telnet.SendText(answers[q]);
        }
        telnet.SendKey("Enter");
    }
    ASSERT_TRUE(telnet.WaitForScreen("Velmo Staff.", 20000)) << telnet.Screen();
    const std::vector<std::string> seen = telnet.ScreenLines();
    const DosRun run = box.Finish();
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_EQ(box.Get("APPLYS.TXT"), linuxApplys);
    ASSERT_GE(seen.size(), 23u);
    int compared = 0;
    for (int y = 3; y <= 25; ++y) {
        std::string got = seen[static_cast<size_t>(y - 3)];
        got.erase(got.find_last_not_of(' ') + 1);
        const std::string want = run.screen.Row(y);
        bool ascii = true;
        for (char c : want) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
        if (!ascii) continue;
        EXPECT_EQ(got, want) << "caller row " << y - 2;
        if (!want.empty()) ++compared;
    }
    EXPECT_GE(compared, 9) << "the answers and the sign-off line";
}

}  // namespace
