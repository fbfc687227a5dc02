// APPLYLOC.EXE in DOSBox against the Linux applylocal, fed the same keys:
// the same applys.txt byte for byte, the same screen cell for cell, the same
// exit code; also when Ctrl-Break ends the form and when the log cannot be
// opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crosscheck.h"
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
// applys.txt.
Both RunBoth(const std::string& dosProgram, DosBox& box, const TempDir& dir, const std::vector<Key>& keys) {
    Both both;
    box.Install(dosProgram);
    box.SetKeys(DosKeys(keys));
    both.dos = box.Run("C:\\APPLYLOC.EXE");
    both.linux = RunLinux({testsupport::BuildDir() + "/applylocal"}, dir.path(), {}, keys);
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

}  // namespace
