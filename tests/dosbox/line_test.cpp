// The serial line of the DOSBox cases: DOSBox's nullmodem on COM1, the
// tests' resident FOSSIL driver over its UART, and a caller on a TCP
// connection. SERECHO drives the driver as a door would.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "tests/support/dosbox.h"

namespace {

using testsupport::DosBox;
using testsupport::DosRun;
using testsupport::LineClient;

class DosBoxLine : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testsupport::DosToolsMissing();
        if (!missing.empty()) FAIL() << missing;
        box.UseSerialLine();
        box.SetTimeoutMs(40000);
    }
    DosBox box;
};

uint16_t WordAt(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// More bytes than either ring holds (2048 in, 512 out), every byte value
// but the 'Q' that ends the echo: all come back, in order, none lost.
TEST_F(DosBoxLine, EveryByteComesBackThroughTheDriversBuffers) {
    box.Start("D:\\SERECHO.COM");
    LineClient caller(box.LinePort());
    ASSERT_TRUE(caller.Connected());
    caller.Send("H");
    ASSERT_TRUE(caller.WaitFor("READY\r\n")) << caller.Received();
    std::string burst;
    for (int i = 0; i < 5000; ++i) {
        const char c = static_cast<char>(i * 7 % 256);
        burst += c == 'Q' ? 'q' : c;
    }
    const size_t start = caller.Received().size();
    caller.Send(burst);
    ASSERT_TRUE(caller.WaitForBytes(start + burst.size(), 20000));
    EXPECT_EQ(caller.Received().substr(start), burst);
    caller.Send("Q");
    EXPECT_TRUE(caller.WaitFor("BYE\r\n", 10000, start + burst.size()));
    const DosRun run = box.Finish();
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 0);

    // 1Bh: AX the bytes given, then the structure as the standard lays it
    // out: size, version, identity, buffer sizes and free space, screen,
    // the line settings of the last 00h (38400 8N1).
    const std::string info = box.Get("ECHO.OUT");
    ASSERT_EQ(info.size(), 2u + 19u);
    EXPECT_EQ(WordAt(info, 0), 19);
    EXPECT_EQ(WordAt(info, 2), 19);
    EXPECT_EQ(static_cast<uint8_t>(info[4]), 5);
    EXPECT_EQ(WordAt(info, 10), 2048);  // input buffer
    EXPECT_EQ(WordAt(info, 12), 2048);  // all of it free after the purge
    EXPECT_EQ(WordAt(info, 14), 512);   // output buffer
    EXPECT_EQ(WordAt(info, 16), 512);
    EXPECT_EQ(static_cast<uint8_t>(info[18]), 80);
    EXPECT_EQ(static_cast<uint8_t>(info[19]), 25);
    EXPECT_EQ(static_cast<uint8_t>(info[20]), 0x23);
}

// The caller closing the connection is a lost carrier in the port status.
TEST_F(DosBoxLine, CallerClosingIsALostCarrier) {
    box.Start("D:\\SERECHO.COM");
    {
        LineClient caller(box.LinePort());
        ASSERT_TRUE(caller.Connected());
        caller.Send("H");
        ASSERT_TRUE(caller.WaitFor("READY\r\n")) << caller.Received();
        caller.Send("abc");
        ASSERT_TRUE(caller.WaitFor("abc"));
    }
    const DosRun run = box.Finish();
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
