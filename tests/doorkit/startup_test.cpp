// DoorStartup in this process, on a test BBS in a temporary directory: what
// it leaves in the door-kit state, the console window and the cursor.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/fossil.h"
#include "doorkit/state.h"
#include "platform/hosted/startup.h"
#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_state.h"
#include "records_fixture.h"
#include "tests/support/session.h"

using namespace doorkit_test;
using namespace testsupport;

namespace {

class NoDriver : public InterruptHandler {
public:
    void Handle(Registers&) override {}
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = InstallInterrupt(0x14, &noDriver);
        config.Text(174, dir.path()).Text(723, dir.path()).Byte(1546, 15).Byte(1547, 1);
        caller.Text(0, "Juan Perez").Byte(756, 1).Byte(765, 1).Long(368, 600);
        memset(video.colourMemory, 0, sizeof video.colourMemory);
    }
    void TearDown() override { InstallInterrupt(0x14, previous); }

    void Start(std::vector<std::string> args, std::string system = "", int column = 1, int row = 1) {
        WriteFile(dir / "CONFIG.1", config.bytes());
        WriteFile(dir / "HVDOOR.1", caller.bytes());
        WriteFile(dir / "CONFIG.7", config.bytes());
        WriteFile(dir / "HVDOOR.7", caller.bytes());
        args.insert(args.begin(), "applydoor");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string env = "SYSTEM=" + (system.empty() ? dir.path() : system);
        std::string other = "PATH=/bin";
        char* envp[] = {other.data(), env.data(), nullptr};
        DosStartup(static_cast<int>(args.size()), argv.data(), envp);
        // The console as start-up finds it: the window is the whole screen.
        console.windowLeft = console.windowTop = 1;
        console.windowRight = 80;
        console.windowBottom = 25;
        console.cursorX = static_cast<uint8_t>(column);
        console.cursorY = static_cast<uint8_t>(row);
        DoorStartup();
    }

    TempDir dir;
    RecordImage config = ConfigImage();
    RecordImage caller = CallerImage();
    NoDriver noDriver;
    InterruptHandler* previous = nullptr;
};

TEST_F(StartupTest, FillsTheDoorKitState) {
    caller.Text(761, "ANS").Long(1114, 2400);
    Start({"+7", "9"});
    EXPECT_EQ(doorKit.nodeNumber, 7);
    EXPECT_EQ(Str(doorKit.bbsPath), dir.path() + "\\");
    EXPECT_EQ(Str(doorKit.graphicsMode), "ANS");
    EXPECT_EQ(Str(doorKit.callerRecord.callerName()), "Juan Perez");
    EXPECT_EQ(doorKit.callerRecord.connectBaud(), 2400);
    EXPECT_EQ(Str(doorKit.configRecord.dropFileDir()), dir.path());
}

TEST_F(StartupTest, GraphicsModeIsAnsOnlyForExactlyAns) {
    const struct {
        const char* emulation;
        const char* mode;
    } cases[] = {{"ANS", "ANS"}, {"ans", "ASC"}, {"ANSI", "ASC"}, {"", "ASC"}, {"AN", "ASC"}, {"AVT", "ASC"}};
    for (const auto& c : cases) {
        caller.Text(761, c.emulation);
        Start({"1"});
        EXPECT_EQ(Str(doorKit.graphicsMode), c.mode) << c.emulation;
    }
}

TEST_F(StartupTest, CursorKeepsItsScreenPlace) {
    const struct {
        bool bar;
        int column, row;       // before
        int screenX, screenY;  // after
        int top;
    } cases[] = {
        {true, 5, 10, 5, 10, 3},  {true, 1, 25, 1, 25, 3}, {true, 7, 3, 7, 3, 3},
        {true, 5, 2, 1, 3, 3},    {true, 5, 1, 1, 3, 3},   // outside the window: its top-left corner
        {false, 5, 10, 1, 10, 1}, {false, 5, 1, 1, 2, 1},  // the empty line goes to column 1 of the next row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bar " << c.bar << " at " << c.column << "," << c.row);
        caller.Byte(756, c.bar ? 0xFF : 0);
        Start({"1"}, "", c.column, c.row);
        EXPECT_EQ(console.windowTop, c.top);
        EXPECT_EQ(console.windowBottom, 25);
        EXPECT_EQ(console.windowLeft, 1);
        EXPECT_EQ(console.windowRight, 80);
        EXPECT_EQ(console.cursorX, c.screenX);
        EXPECT_EQ(console.cursorY, c.screenY);
        // The bar was painted only when asked for.
        EXPECT_EQ(video.colourMemory[0], c.bar ? 'J' : 0);
        EXPECT_EQ(video.colourMemory[1], c.bar ? 0x1F : 0);
        memset(video.colourMemory, 0, sizeof video.colourMemory);
    }
}

TEST_F(StartupTest, LocalCallerGetsNoLineSettings) {
    Start({"1"});
    EXPECT_EQ(fossilState.portIndex, 0xFF);  // no driver, no line settings
    caller.Byte(765, 0);
    config.Byte(857, 3);
    Start({"1"});
    EXPECT_EQ(fossilState.portIndex, 2);
}

}  // namespace
