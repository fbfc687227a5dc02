// The DOSBox harness itself, with small DOS programs of the tests' own: keys
// reach a program through int 16h as they were queued, the screen dump
// shows what is in video memory, exit codes and int 14h calls are recorded,
// and no run can hang.
#include <gtest/gtest.h>

#include <stdint.h>

#include <future>
#include <string>
#include <vector>

#include "tests/support/dosbox.h"

namespace {

using testsupport::DosBox;
using testsupport::DosRun;
using testsupport::FossilMode;
namespace dosbox = testsupport::dosbox;

class DosBoxHarness : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testsupport::DosToolsMissing();
        if (!missing.empty()) FAIL() << missing;
    }
};

std::vector<uint16_t> Words(const std::string& bytes) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(
            static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return words;
}

// KEYECHO writes, per key, the word a look showed and the word the read
// returned (only the read with /R).
std::vector<uint16_t> Echoed(const std::vector<uint16_t>& keys, bool looks) {
    std::vector<uint16_t> words;
    for (uint16_t k : keys) {
        if (looks) words.push_back(k);
        words.push_back(k);
    }
    return words;
}

TEST_F(DosBoxHarness, KeysReachTheProgramAsQueued) {
    const std::vector<uint16_t> keys = {0x1E61, dosbox::kUp,     dosbox::F(1),   0x2C5A,
                                        0x00E1, dosbox::kDelete, dosbox::kEscape};
    struct Case {
        const char* options;
        bool looks;
    } cases[] = {{"", true}, {"/E", true}, {"/R", false}, {"/E /R", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        DosBox box;
        box.SetKeys(keys);
        const DosRun run = box.Run("D:\\KEYECHO.COM", c.options);
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(run.keysRanOut);
        EXPECT_EQ(run.keysServed, static_cast<int>(keys.size()));
        EXPECT_EQ(Words(box.Get("KEYS.OUT")), Echoed(keys, c.looks));
    }
}

TEST_F(DosBoxHarness, TypedTextCarriesTheKeyboardsScanCodes) {
    EXPECT_EQ(dosbox::TypeText("aZ1!\r\b\x1b \x03\xa4"),
              (std::vector<uint16_t>{0x1E61, 0x2C5A, 0x0231, 0x0221, 0x1C0D, 0x0E08, 0x011B, 0x3920, 0x2E03, 0x00A4}));
}

// A program that wants a key the test did not queue is ended, whether it
// waits in a read or keeps looking at an empty queue.
TEST_F(DosBoxHarness, ProgramWantingMoreKeysIsEnded) {
    for (const char* options : {"/R", ""}) {
        SCOPED_TRACE(options);
        DosBox box;
        box.SetKeys(dosbox::TypeText("ab"));
        const DosRun run = box.Run("D:\\KEYECHO.COM", options);
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_TRUE(run.keysRanOut);
        EXPECT_EQ(run.exitCode, dosbox::kKeysRanOut);
        EXPECT_EQ(run.keysServed, 2);
        EXPECT_FALSE(box.Has("KEYS.OUT"));  // ended before it could write
        EXPECT_EQ(run.screen.Row(1), "ab");
    }
}

TEST_F(DosBoxHarness, ScreenIsDumpedOnRequestAndAtTheEnd) {
    DosBox box;
    std::vector<uint16_t> keys = dosbox::TypeText("ab");
    keys.push_back(dosbox::kDumpScreen);
    keys.push_back(dosbox::kDumpScreen);
    for (uint16_t k : dosbox::TypeText("cd\x1b")) keys.push_back(k);
    box.SetKeys(keys);
    const DosRun run = box.Run("D:\\KEYECHO.COM", "");
    ASSERT_TRUE(run.finished) << run.Describe();
    ASSERT_EQ(run.dumps.size(), 2u);
    for (const auto& dump : run.dumps) {
        EXPECT_EQ(dump.Row(1), "ab");
        EXPECT_EQ(dump.cursorColumn, 3);
    }
    EXPECT_EQ(run.screen.Row(1), "abcd");
    EXPECT_EQ(run.screen.Row(2), "");
    EXPECT_EQ(run.screen.cursorColumn, 5);
    EXPECT_EQ(run.screen.cursorRow, 1);
    EXPECT_EQ(run.screen.Attr(1, 1), 0x07);
    EXPECT_EQ(run.keysServed, 5);  // the dump commands are not keys
}

// The BIOS stores the key word 0000h for Ctrl-Break and issues int 1Bh.
TEST_F(DosBoxHarness, CtrlBreakReachesTheProgramsHandler) {
    DosBox box;
    box.SetKeys({0x1E61, dosbox::kCtrlBreak, 0x3062});
    const DosRun run = box.Run("D:\\KEYECHO.COM", "");
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_FALSE(run.keysRanOut);
    EXPECT_EQ(Words(box.Get("KEYS.OUT")), (std::vector<uint16_t>{0x1E61, 0x1E61, 0x0000, 0x0000}));
}

char PatternChar(int row, int column) { return static_cast<char>('A' + ((row - 1) * 3 + column - 1) % 26); }
uint8_t PatternAttr(int row, int column) { return static_cast<uint8_t>((row - 1) * 16 + column - 1); }

// What a program writes into video memory is what the dump holds, on every
// machine type: B000h in the monochrome mode, B800h otherwise.
TEST_F(DosBoxHarness, DumpHoldsVideoMemoryOnEveryMachine) {
    struct Case {
        const char* machine;
        const char* args;
        int mode;
        int rows;
    } cases[] = {{"svga_s3", "", 3, 25},  {"vgaonly", "", 3, 25},   {"ega", "", 3, 25},      {"cga", "", 3, 25},
                 {"hercules", "", 7, 25}, {"svga_s3", "50", 3, 50}, {"vgaonly", "50", 3, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.args);
        DosBox box(c.machine);
        const DosRun run = box.Run("D:\\SCREEN.COM", c.args);
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.screen.mode, c.mode);
        EXPECT_EQ(run.screen.columns, 80);
        ASSERT_EQ(run.screen.rows, c.rows);
        int wrong = 0;
        for (int r = 1; r <= c.rows; ++r) {
            for (int col = 1; col <= 80; ++col) {
                if (run.screen.Char(r, col) != static_cast<uint8_t>(PatternChar(r, col)) ||
                    run.screen.Attr(r, col) != PatternAttr(r, col)) {
                    if (++wrong < 5) ADD_FAILURE() << "cell " << r << "," << col;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(run.screen.cursorColumn, 11);
        EXPECT_EQ(run.screen.cursorRow, 6);
    }
}

TEST_F(DosBoxHarness, ExitCodeIsRecorded) {
    for (int code : {0, 1, 100, 254, 255}) {
        SCOPED_TRACE(code);
        DosBox box;
        const DosRun run = box.Run("D:\\EXITCODE.COM", std::to_string(code));
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.exitCode, code);
        EXPECT_EQ(run.termination, 0);
        EXPECT_FALSE(run.keysRanOut);
    }
}

TEST_F(DosBoxHarness, MissingProgramIsAnExecError) {
    DosBox box;
    const DosRun run = box.Run("C:\\NOSUCH.EXE");
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.execError, 2);
}

TEST_F(DosBoxHarness, HangingProgramIsKilledAtTheTimeout) {
    DosBox box;
    box.SetTimeoutMs(3000);
    const DosRun run = box.Run("D:\\HANG.COM");
    EXPECT_TRUE(run.timedOut);
    EXPECT_FALSE(run.finished);
    EXPECT_LT(run.seconds, 10);
}

// The five calls of INT14.COM, as it sets them up.
void ExpectInt14Calls(const DosRun& run) {
    ASSERT_EQ(run.int14.size(), 5u);
    const auto& init = run.int14[0].in;
    EXPECT_EQ(init.ax >> 8, 0x04);
    EXPECT_EQ(init.bx, 0x4F50);
    EXPECT_EQ(init.dx, 0x0000);
    EXPECT_EQ(init.es, init.ds);  // the counter is in the program's segment
    EXPECT_EQ(run.int14[1].in.ax, 0x00E3);
    EXPECT_EQ(run.int14[1].in.dx, 0x0001);
    EXPECT_EQ(run.int14[2].in.ax >> 8, 0x03);
    EXPECT_EQ(run.int14[3].in.ax >> 8, 0x0C);
    EXPECT_EQ(run.int14[4].in.ax >> 8, 0x19);
    EXPECT_EQ(run.int14[4].in.cx, 3);
    EXPECT_NE(run.int14[4].in.di, run.int14[0].in.cx);  // the block, not the counter
}

TEST_F(DosBoxHarness, Int14StandInAnswersAsAFossilDriverAndLogsEachCall) {
    DosBox box;
    box.SetFossil(FossilMode::StandIn);
    const DosRun run = box.Run("D:\\INT14.COM");
    ASSERT_TRUE(run.finished) << run.Describe();
    ExpectInt14Calls(run);
    EXPECT_EQ(run.int14[0].ax, 0x1954);
    EXPECT_EQ(run.int14[2].ax, 0x6080);
    EXPECT_EQ(run.int14[3].ax, 0xFFFF);
    // What the program got is what the log says went out.
    const std::vector<uint16_t> got = Words(box.Get("INT14.OUT"));
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i * 2], run.int14[i].ax) << i;
        EXPECT_EQ(got[i * 2 + 1], run.int14[i].bx) << i;
    }
}

TEST_F(DosBoxHarness, Int14LogOnlyLeavesTheBiosAnswering) {
    DosBox box;
    box.SetFossil(FossilMode::LogOnly);
    const DosRun run = box.Run("D:\\INT14.COM");
    ASSERT_TRUE(run.finished) << run.Describe();
    ExpectInt14Calls(run);
    EXPECT_NE(run.int14[0].ax, 0x1954);
    EXPECT_EQ(Words(box.Get("INT14.OUT"))[0], run.int14[0].ax);

    DosBox none;
    const DosRun unhooked = none.Run("D:\\INT14.COM");
    ASSERT_TRUE(unhooked.finished) << unhooked.Describe();
    EXPECT_TRUE(unhooked.int14.empty());
    EXPECT_EQ(Words(none.Get("INT14.OUT"))[0], run.int14[0].ax);
}

// Runs share nothing: several at once each see their own drive.
TEST_F(DosBoxHarness, RunsGoInParallel) {
    std::vector<std::future<DosRun>> runs;
    for (int code = 10; code < 16; ++code) {
        runs.push_back(std::async(std::launch::async, [code] {
            DosBox box(code % 2 ? "cga" : "svga_s3");
            box.SetKeys(dosbox::TypeText(std::to_string(code) + "\x1b"));
            return box.Run("D:\\KEYECHO.COM", "/R");
        }));
    }
    for (int code = 10; code < 16; ++code) {
        const DosRun run = runs[code - 10].get();
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.screen.Row(1), std::to_string(code));
    }
}

}  // namespace
