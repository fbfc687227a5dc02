#include <gtest/gtest.h>

#include <vector>

#include "doorkit/fossil.h"
#include "doorkit/state.h"
#include "platform/hosted_pc/interrupts.h"
#include "records_fixture.h"

using namespace doorkit_test;

namespace {

// Stands in for interrupt 14h: keeps every register set it is handed and
// answers function 04h with the FOSSIL signature when a driver is present.
class RecordingDriver : public InterruptHandler {
public:
    bool resident = true;
    std::vector<Registers> calls;

    void Handle(Registers& regs) override {
        calls.push_back(regs);
        if (Hi(regs.ax) == 0x04 && resident) regs.ax = 0x1954;
        else if (Hi(regs.ax) == 0x00) regs.ax = 0x6030;  // a port status
    }
};

class FossilTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = InstallInterrupt(0x14, &driver);
        fossilState.portIndex = 0x42;
    }
    void TearDown() override { InstallInterrupt(0x14, previous); }

    void Records(uint8_t port, int32_t modemSpeed, uint8_t local, int32_t baud = 38400) {
        ConfigImage()
            .Byte(857, port)
            .Long(858, modemSpeed)
            .Byte(862, 'N')
            .Byte(863, 8)
            .Byte(864, 1)
            .CopyTo(doorKit.configRecord);
        CallerImage().Byte(765, local).Long(1114, baud).CopyTo(doorKit.callerRecord);
    }

    RecordingDriver driver;
    InterruptHandler* previous = nullptr;
};

TEST_F(FossilTest, DetectionRegisters) {
    EXPECT_TRUE(DetectFossil(2));
    ASSERT_EQ(driver.calls.size(), 1u);
    const Registers& r = driver.calls[0];
    EXPECT_EQ(Hi(r.ax), 0x04);
    EXPECT_EQ(r.dx, 0x0001);
    EXPECT_EQ(r.bx, 0x4F50);
    // ES:CX names the kit's control-C counter.
    EXPECT_EQ(NearPointer(FarPtr{r.es, r.cx}), &fossilState.breakCount);
    EXPECT_EQ(fossilState.portIndex, 1);
}

TEST_F(FossilTest, DetectionWithoutSignatureFails) {
    driver.resident = false;
    EXPECT_FALSE(DetectFossil(1));
    EXPECT_EQ(fossilState.portIndex, 0xFF);
}

TEST_F(FossilTest, DetectionOfPortZeroWrapsTheLowByteOnly) {
    EXPECT_TRUE(DetectFossil(0));
    EXPECT_EQ(driver.calls.at(0).dx, 0x00FF);
    EXPECT_EQ(fossilState.portIndex, 0xFF);
}

TEST(LineSettings, Byte) {
    const struct {
        int32_t rate;
        uint8_t data;
        uint8_t parity;
        uint8_t stop;
        uint8_t byte;
    } cases[] = {
        {38400, 8, 'N', 1, 0x23},
        {2400, 7, 'E', 1, 0xBA},
        {9600, 8, 'N', 2, 0xE7},
        {19200, 8, 'N', 1, 0x03},
        {1200, 5, 'O', 1, 0x88},
        {4800, 6, 'N', 1, 0xC1},
        // parity letters are compared as bytes
        {1200, 8, 'e', 1, 0x83},
        {1200, 8, 'o', 1, 0x83},
        {1200, 8, 'M', 1, 0x83},
        {1200, 8, 'S', 1, 0x83},
        // unknown data and stop bits act as 5 and 1
        {1200, 0, 'N', 0, 0x80},
        {1200, 9, 'N', 3, 0x80},
        // 300 and 600 have codes of their own
        {300, 8, 'N', 1, 0x43},
        {600, 8, 'N', 1, 0x63},
        // no code for the rest: faster lines ask for 38400, speeds between
        // two rates the next rate up, no speed at all adds nothing
        {57600, 8, 'N', 1, 0x23},
        {115200, 8, 'N', 1, 0x23},
        {65536 + 9600, 8, 'N', 1, 0x23},
        {28800, 8, 'N', 1, 0x23},
        {33600, 8, 'N', 1, 0x23},
        {14400, 8, 'N', 1, 0x03},
        {7200, 8, 'N', 1, 0xE3},
        {110, 8, 'N', 1, 0x43},
        {38401, 8, 'N', 1, 0x23},
        {-9600, 8, 'N', 1, 0x03},
        {0, 8, 'N', 1, 0x03},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineSettingsByte(c.rate, c.data, c.parity, c.stop), c.byte)
            << c.rate << " " << int(c.data) << char(c.parity) << int(c.stop);
}

TEST_F(FossilTest, SetLineSettingsRegisters) {
    SetLineSettings(3, 2400, 7, 'E', 1);
    SetLineSettings(0, 9600, 8, 'N', 2);
    ASSERT_EQ(driver.calls.size(), 2u);
    EXPECT_EQ(driver.calls[0].ax, 0x00BA);
    EXPECT_EQ(driver.calls[0].dx, 0x0002);
    EXPECT_EQ(driver.calls[1].ax, 0x00E7);
    EXPECT_EQ(driver.calls[1].dx, 0xFFFF);
    EXPECT_EQ(fossilState.portIndex, 0xFF);
}

TEST_F(FossilTest, CheckFossilStateTable) {
    const struct {
        bool resident;
        int32_t modemSpeed;
        uint8_t local;
        std::vector<uint8_t> functions;
        uint8_t index;
    } cases[] = {
        {true, 14400, 0, {0x04, 0x00}, 1}, {true, 0, 0, {0x04, 0x00}, 1},  {true, 14400, 1, {0x04}, 1},
        {true, 0, 0xFF, {0x04}, 1},        {false, 0, 0, {0x04, 0x00}, 1},  // the BIOS gets the line settings
        {false, 0, 1, {0x04}, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "resident " << c.resident << " modem " << c.modemSpeed << " local "
                                        << int(c.local));
        driver.calls.clear();
        driver.resident = c.resident;
        fossilState.portIndex = 0x42;
        Records(2, c.modemSpeed, c.local);
        CheckFossil();
        std::vector<uint8_t> functions;
        for (const Registers& r : driver.calls) functions.push_back(Hi(r.ax));
        EXPECT_EQ(functions, c.functions);
        EXPECT_EQ(fossilState.portIndex, c.index);
        if (functions.size() == 2) {
            EXPECT_EQ(driver.calls[1].ax, 0x0023);  // 38400 8N1
            EXPECT_EQ(driver.calls[1].dx, 0x0001);
        }
    }
}

TEST_F(FossilTest, PortZeroEndsWithNoPortOnEveryPath) {
    for (bool resident : {true, false})
        for (uint8_t local : {0, 1}) {
            driver.calls.clear();
            driver.resident = resident;
            Records(0, 0, local);
            CheckFossil();
            EXPECT_EQ(fossilState.portIndex, 0xFF) << resident << int(local);
            EXPECT_EQ(driver.calls.at(0).dx, 0x00FF);
            if (driver.calls.size() > 1) {
                EXPECT_EQ(driver.calls[1].dx, 0xFFFF);
            }
        }
}

using FossilDeathTest = FossilTest;

TEST_F(FossilDeathTest, MissingDriverWithAModemStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    driver.resident = false;
    for (int32_t speed : {14400, -1}) {
        for (uint8_t local : {0, 1}) {
            Records(1, speed, local);
            EXPECT_EXIT(CheckFossil(), testing::ExitedWithCode(0), "") << speed << " local " << int(local);
        }
    }
}

}  // namespace
