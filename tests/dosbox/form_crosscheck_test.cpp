// APPLYLOC.EXE in DOSBox against the Linux applylocal, fed the same keys:
// the same applys.txt byte for byte, the same screen cell for cell, the same
// exit code; also when Ctrl-Break ends the form and when the log cannot be
// opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crosscheck.h"
#include "tests/support/applys.h"
#include "tests/support/dosbox.h"
#include "tests/support/session.h"

namespace {

using namespace crosscheck;
using testsupport::DosBox;
using testsupport::DosRun;
using testsupport::TempDir;

class FormCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testsupport::DosToolsMissing();
        if (!missing.empty()) FAIL() << missing;
        dosProgram = DosProgram("APPLYLOC.EXE");
        if (dosProgram.empty()) FAIL();
    }
    std::string dosProgram;
};

struct Both {
    DosRun dos;
    LinuxRun linux;
};

// Runs both programs from a directory holding `applys` (when not empty) as
// applys.txt. DOSBox has no SHARE, so the DOS program never has the append
// lock; the Linux one is run without it too (its file system "cannot lock").
Both RunBoth(const std::string& dosProgram, DosBox& box, const TempDir& dir, const std::vector<Key>& keys) {
    Both both;
    box.Install(dosProgram);
    box.SetKeys(DosKeys(keys));
    both.dos = box.Run("C:\\APPLYLOC.EXE");
    both.linux = RunLinux({testsupport::BuildDir() + "/applylocal"}, dir.path(),
                          {{"APPLY_TEST_DOS_FAULT", "lock:ENOLCK"}}, keys);
    return both;
}

// Every editing key of the line input, over the eight questions.
std::vector<Key> EditingRun() {
    return Text("Juanx") + std::vector<Key>{kBackspace, kUp, kLeft, kF1, kCtrlZ, kEnter}  // Juan
           + std::vector<Key>{kCtrlF} + Text(" P\xa4rez") + std::vector<Key>{kEnter}      // template + CP437
           + Text("555-1234") + std::vector<Key>{kEsc} + Text("555-9999") + std::vector<Key>{kEnter} +
           std::vector<Key>{kCtrlD, kCtrlD, kCtrlD} + Text("x") + std::vector<Key>{kEnter}  // 555x
           + std::vector<Key>{kEnter}                                                       // empty
           + Repeat(Text("a")[0], 130) + std::vector<Key>{kEnter}                           // cut to 126
           + Text("abc") + std::vector<Key>{kCtrlA} + Text("def") + std::vector<Key>{kDelete, kHome, kEnter} +
           Text("abc") + std::vector<Key>{kCtrlS} + Text("d") + std::vector<Key>{kEnter};
}

// Without the lock a Ctrl-Z in the log's tail is left where it is (another
// node may be appending at that moment), on both.
TEST_F(FormCrossCheck, SameKeysGiveTheSameLogAndScreen) {
    struct Case {
        const char* name;
        std::string existing;  // applys.txt before the run; "" = none
    } cases[] = {
        {"new log", ""},
        {"log ending in Ctrl-Z", "old block\r\n\x1a"},
        {"Ctrl-Z inside the last 128 bytes",
         "abc\x1a"
         "def\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosBox box;
        TempDir dir;
        if (!c.existing.empty()) {
            box.Put("APPLYS.TXT", c.existing);
            testsupport::WriteFile(dir / "applys.txt", c.existing);
        }
        const Both both = RunBoth(dosProgram, box, dir, EditingRun());
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 0) << both.dos.Describe();
        EXPECT_EQ(both.linux.exitCode, 0);
        EXPECT_FALSE(both.dos.keysRanOut);
        ASSERT_TRUE(box.Has("applys.txt"));
        const std::string dosLog = box.Get("applys.txt");
        EXPECT_EQ(dosLog, testsupport::ReadFile(dir / "applys.txt"));
        EXPECT_EQ(dosLog.compare(0, c.existing.size(), c.existing), 0) << "the earlier text changed";
        EXPECT_NE(dosLog.find(std::string(126, 'a') + "\r\n"), std::string::npos);
        EXPECT_NE(dosLog.find("Juan P\xa4rez\r\n"), std::string::npos);
        ExpectSameScreen(both.dos.screen, both.linux.screen);
    }
}

// Ctrl-Break, or Ctrl-C typed, at the first question.
TEST_F(FormCrossCheck, CtrlBreakEndsBothAlike) {
    for (const Key& breakKey : {kCtrlBreak, kCtrlC}) {
        SCOPED_TRACE(breakKey.dos);
        DosBox box;
        TempDir dir;
        const Both both = RunBoth(dosProgram, box, dir, Text("Ana") + std::vector<Key>{breakKey});
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 255);
        EXPECT_EQ(both.linux.exitCode, 255);
        EXPECT_FALSE(box.Has("applys.txt"));
        EXPECT_FALSE(testsupport::FileExists(dir / "applys.txt"));
        ExpectSameScreen(both.dos.screen, both.linux.screen);
        EXPECT_NE(both.dos.screen.Text().find("Ana^C"), std::string::npos);
    }
}

TEST_F(FormCrossCheck, LogThatIsADirectoryStopsBothWithError5) {
    DosBox box;
    TempDir dir;
    box.MakeDir("APPLYS.TXT");
    testsupport::RunCommand({"mkdir", dir / "applys.txt"});
    const Both both = RunBoth(dosProgram, box, dir, Repeat(kEnter, 8));
    ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
    EXPECT_EQ(both.dos.exitCode, 5);
    EXPECT_EQ(both.linux.exitCode, 5);
    EXPECT_NE(both.dos.screen.Text().find("Runtime error 005 at "), std::string::npos) << both.dos.Describe();
    ExpectSameScreen(both.dos.screen, both.linux.screen);
}

// A drive with too little room left, as DOS reports it (a floppy-type C: of
// 512-byte clusters): a block that does not fit is not begun, as DOSBox has
// no SHARE and so no lock under which a part could be taken back. The log
// keeps what it had, and the stop is run-time error 101. A block that fits
// in the log's last cluster, or in the free ones, is written.
TEST_F(FormCrossCheck, AFullDriveLeavesTheLogAsItWas) {
    const std::string twoClusters = std::string(1022, 'o') + "\r\n";
    const struct {
        const char* name;
        const char* freeKb;
        std::string before;  // "" = no log yet
        int code;
    } cases[] = {
        {"the log's last cluster full, none free", "0", twoClusters, 101},
        {"no log yet, none free", "0", "", 101},
        {"room in the log's last cluster", "0", std::string(98, 'o') + "\r\n", 0},
        {"two clusters free", "1", twoClusters, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosBox box;
        box.SetDriveOptions(std::string("-t floppy -freesize ") + c.freeKb);
        if (!c.before.empty()) box.Put("APPLYS.TXT", c.before);
        box.Install(dosProgram);
        box.SetKeys(DosKeys(Repeat(kEnter, 8)));
        const DosRun run = box.Run("C:\\APPLYLOC.EXE");
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.exitCode, c.code) << run.Describe();
        const std::string now = box.Has("APPLYS.TXT") ? box.Get("APPLYS.TXT") : "";
        const std::string text = run.screen.Text();
        if (c.code == 101) {
            EXPECT_NE(text.find("Runtime error 101 at "), std::string::npos) << run.Describe();
            EXPECT_EQ(text.find("Your Apply has saved"), std::string::npos);
            EXPECT_EQ(now, c.before);
        } else {
            EXPECT_NE(text.find("Your Apply has saved"), std::string::npos) << run.Describe();
            EXPECT_EQ(testsupport::CheckWholeBlocks(now, c.before, {""}), "");
            EXPECT_EQ(testsupport::ParseApplys(now, c.before).blocks.size(), 1u);
        }
    }
}

}  // namespace
