// The driver's local keyboard and screen functions, over the console with a
// scripted keyboard.
#include <deque>

#include <gtest/gtest.h>

#include "doorkit/fossil.h"
#include "doorkit/fossil_services.h"
#include "platform/hosted_pc/serial.h"
#include "platform/hosted_pc/serial_services.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/console_state.h"
#include "pty_fixture.h"
#include "tests/support/fake_console.h"

namespace {

using fossil_test::PtyPair;
using fossil_test::StartSerial;

FakeBackend Keyboard() {
    FakeBackend b;
    b.emptyIsGone = false;
    b.onStop = nullptr;
    return b;
}

class FossilLocalConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        previous_ = SetConsoleBackend(&keyboard_);
        ConsoleStartup();
        StartSerial("1=" + pty_.name());
        ASSERT_TRUE(DetectFossil(1));
    }
    void TearDown() override {
        SerialReset();
        SetConsoleBackend(previous_);
        fossilState.portIndex = 0xFF;
    }
    PtyPair pty_;
    FakeBackend keyboard_ = Keyboard();  // with no key left, a read finds nothing
    ConsoleBackend* previous_ = nullptr;
};

TEST_F(FossilLocalConsole, PeekKeyLeavesTheKeyForWaitKey) {
    EXPECT_EQ(PeekKey(), 0xFFFF);
    keyboard_.keys = {0x3B00, 0x1C0D};
    EXPECT_EQ(PeekKey(), 0x3B00);
    EXPECT_EQ(PeekKey(), 0x3B00);
    EXPECT_EQ(WaitKey(), 0x3B00);
    EXPECT_EQ(WaitKey(), 0x1C0D);
    EXPECT_EQ(PeekKey(), 0xFFFF);
}

TEST_F(FossilLocalConsole, ControlCKeysCountInTheCounterGivenAtInit) {
    const uint8_t before = fossilState.breakCount;
    keyboard_.keys = {0x2E03, 0x1E61, 0x2E03};
    EXPECT_EQ(PeekKey(), 0x2E03);
    EXPECT_EQ(WaitKey(), 0x2E03);  // the peeked key counts once
    EXPECT_EQ(WaitKey(), 0x1E61);
    EXPECT_EQ(static_cast<uint8_t>(fossilState.breakCount - before), 1);
    EXPECT_EQ(WaitKey(), 0x2E03);
    EXPECT_EQ(static_cast<uint8_t>(fossilState.breakCount - before), 2);
}

TEST_F(FossilLocalConsole, TheCounterStaysTheOneNamedAtInitWhileOtherAddressesAreHandedOut) {
    const uint8_t before = fossilState.breakCount;
    uint8_t others[100] = {};
    for (uint8_t& b : others) FarAddress(&b);  // more than there are far slots
    keyboard_.keys = {0x2E03};
    EXPECT_EQ(WaitKey(), 0x2E03);
    EXPECT_EQ(static_cast<uint8_t>(fossilState.breakCount - before), 1);
    for (uint8_t b : others) ASSERT_EQ(b, 0);
}

TEST_F(FossilLocalConsole, CursorAndCharactersGoToTheLocalScreen) {
    SetFossilCursor(10, 5);
    EXPECT_EQ(console.cursorX, 10);
    EXPECT_EQ(console.cursorY, 5);
    uint8_t column = 0, row = 0;
    GetFossilCursor(column, row);
    EXPECT_EQ(column, 10);
    EXPECT_EQ(row, 5);
    AnsiWriteChar('Q');
    BiosWriteChar('R');
    EXPECT_EQ(FossilCursorColumn(), 12);
    EXPECT_EQ(FossilCursorRow(), 5);
    const uint16_t cell = ((5 - 1) * 80 + (10 - 1)) * 2;
    EXPECT_EQ(VideoPeek(0xB800, cell), 'Q');
    EXPECT_EQ(VideoPeek(0xB800, cell + 2), 'R');
}

}  // namespace
