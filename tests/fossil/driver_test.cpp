// The FOSSIL driver over a real pseudo-terminal, reached through the door
// kit's routines (and interrupt 14h itself where the routine drops the
// answer).
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "doorkit/fossil.h"
#include "doorkit/fossil_services.h"
#include "platform/hosted_pc/serial.h"
#include "platform/hosted_pc/serial_fossil.h"
#include "platform/hosted_pc/serial_services.h"
#include "platform/posix/serial_device.h"
#include "platform/runtime/intr.h"
#include "pty_fixture.h"

namespace {

using fossil_test::PtyPair;
using fossil_test::StartSerial;
using fossil_test::WaitUntil;

Registers Call(uint16_t ax, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.dx = dx;
    Intr(0x14, r);
    return r;
}

class FossilDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        StartSerial("1=" + pty_.name());
        ASSERT_TRUE(DetectFossil(1));
    }
    void TearDown() override {
        SerialReset();
        fossilState.portIndex = 0xFF;
    }
    // Reads a block from the port until `count` bytes came.
    std::string ReadBlocks(size_t count) {
        std::string got;
        WaitUntil([&] {
            uint8_t buf[64];
            const uint16_t n = ReadBlock(sizeof buf, buf);
            got.append(reinterpret_cast<char*>(buf), n);
            return got.size() >= count;
        });
        return got;
    }
    PtyPair pty_;
};

TEST_F(FossilDriver, InitAnswersForMappedPortsOnly) {
    Registers r;
    r.ax = 0x0400;
    r.bx = 0x4F50;
    Intr(0x14, r);
    EXPECT_EQ(r.ax, 0x1954);
    EXPECT_EQ(Lo(r.bx), 0x19);  // highest function
    EXPECT_EQ(Hi(r.bx), 5);     // revision
    EXPECT_NE(Call(0x0400, 1).ax, 0x1954);
    EXPECT_FALSE(DetectFossil(2));
    EXPECT_EQ(fossilState.portIndex, 0xFF);
}

TEST_F(FossilDriver, BytesSentArriveUnchanged) {
    SendChar('A');
    EXPECT_TRUE(SendCharNoWait('\n'));
    const uint8_t block[] = {'\r', 0xFF, 0x03, 0x00, 0x11, 0x13};
    EXPECT_EQ(WriteBlock(sizeof block, block), sizeof block);
    EXPECT_EQ(WriteBlock(0, block), 0);
    EXPECT_EQ(pty_.Read(8), std::string("A\n\r\xFF\x03\x00\x11\x13", 8));
}

TEST_F(FossilDriver, BytesReceivedAreSeenByStatusPeekAndReads) {
    EXPECT_FALSE(CharWaiting());
    EXPECT_EQ(PeekChar(), 0xFFFF);
    pty_.Write(std::string("xy\r\n\x11\x13\x00z", 8));
    ASSERT_TRUE(WaitUntil([] { return CharWaiting(); }));
    EXPECT_EQ(PeekChar(), 'x');
    EXPECT_EQ(PeekChar(), 'x');  // a peek leaves the byte
    EXPECT_TRUE(CharWaiting());
    EXPECT_EQ(ReceiveChar(), 'x');
    EXPECT_EQ(ReadBlocks(7), std::string("y\r\n\x11\x13\x00z", 7));
    EXPECT_FALSE(CharWaiting());
    EXPECT_EQ(PeekChar(), 0xFFFF);
    uint8_t buf[4];
    EXPECT_EQ(ReadBlock(sizeof buf, buf), 0);
}

TEST_F(FossilDriver, ReceiveWaitsForTheByte) {
    std::thread late([this] {
        usleep(200 * 1000);
        pty_.Write("k");
    });
    EXPECT_EQ(ReceiveChar(), 'k');
    late.join();
}

// A pseudo-terminal keeps the speed and the stop bits it is given; Linux
// forces 8 data bits and no parity on it, so those two are checked on the
// termios the driver composes (ApplyLineSettings, below).
TEST_F(FossilDriver, LineSettingsReachTheDevice) {
    struct LineCase {
        int32_t rate;
        uint8_t dataBits, parity, stopBits;
        speed_t speed;
        bool twoStops;
    };
    const LineCase cases[] = {
        {38400, 8, 'N', 1, B38400, false}, {2400, 7, 'E', 1, B2400, false}, {9600, 8, 'N', 2, B9600, true},
        {19200, 8, 'N', 1, B19200, false}, {1200, 5, 'O', 2, B1200, true},  {4800, 6, 'o', 1, B4800, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.rate);
        SetLineSettings(1, c.rate, c.dataBits, c.parity, c.stopBits);
        const termios t = pty_.SlaveTermios();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    }
    // The answer is the port status.
    EXPECT_EQ(Call(0x0023).ax & 0x0088, 0x0088);
}

TEST(FossilLineSettings, EveryFieldOfTheSettingsByte) {
    struct ByteCase {
        uint8_t settings;
        speed_t speed;
        tcflag_t size, parity;
        bool twoStops;
    };
    const ByteCase cases[] = {
        {0x00, B19200, CS5, 0, false},
        {0x23, B38400, CS8, 0, false},
        {0x43, B300, CS8, 0, false},
        {0x63, B600, CS8, 0, false},
        {0x80, B1200, CS5, 0, false},
        {0xBA, B2400, CS7, PARENB, false},
        {0xC9, B4800, CS6, PARENB | PARODD, false},
        {0xE7, B9600, CS8, 0, true},
        {0xF3, B9600, CS8, 0, false},  // parity code 10: none
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.settings);
        termios t{};
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CREAD | CLOCAL;  // all to be replaced but the last two
        ApplyLineSettings(t, c.settings);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    }
}

TEST_F(FossilDriver, PurgeInputDropsWaitingAndPeekedBytes) {
    pty_.Write("abc");
    ASSERT_TRUE(WaitUntil([this] { return pty_.SlaveWaiting() == 3; }));
    EXPECT_EQ(PeekChar(), 'a');
    PurgeInput(1);
    EXPECT_FALSE(CharWaiting());
    EXPECT_EQ(PeekChar(), 0xFFFF);
    pty_.Write("d");
    EXPECT_EQ(ReceiveChar(), 'd');
}

// A pseudo-terminal has no output queue to wait for or to purge (a purge
// drops only bytes still on their way to the other side, at random), so
// these two show only that the port goes on working.
TEST_F(FossilDriver, FlushAndPurgeOutputLeaveThePortWorking) {
    SendChar('1');
    FlushOutput(1);
    EXPECT_EQ(pty_.Read(1), "1");
    PurgeOutput(1);
    SendChar('2');
    EXPECT_EQ(pty_.Read(1), "2");
}

TEST_F(FossilDriver, StoppedTransmitterRefusesWithoutWaiting) {
    StopTransmitter(1);
    EXPECT_FALSE(SendCharNoWait('q'));
    SendChar('r');  // must come back although it cannot send
    EXPECT_EQ(WriteBlock(1, "s"), 0);
    EXPECT_EQ(Call(0x1000).ax, 0);  // transmitter on again
    EXPECT_TRUE(SendCharNoWait('t'));
    EXPECT_EQ(pty_.Read(1), "t");
}

TEST_F(FossilDriver, BreakCheckReportsControlCOrKOnce) {
    EXPECT_EQ(Call(0x1001).ax, 0);
    pty_.Write(
        "a\x0B"
        "b");
    EXPECT_EQ(ReadBlocks(3),
              "a\x0B"
              "b");
    EXPECT_EQ(Call(0x1001).ax, 1);
    EXPECT_EQ(Call(0x1001).ax, 0);
    SetBreakCheck(1, 0);  // checking off: a ^C goes unnoticed
    pty_.Write("\x03");
    EXPECT_EQ(ReceiveChar(), 0x03);
    EXPECT_EQ(Call(0x1000).ax, 0);
}

TEST_F(FossilDriver, FlowControlMaskSetsTermios) {
    struct FlowCase {
        uint8_t mask;
        tcflag_t input;
        bool rtscts;
    };
    const FlowCase cases[] = {
        {0x01, IXON, false}, {0x08, IXOFF, false}, {0xF9, IXON | IXOFF, false}, {0x02, 0, true}, {0x00, 0, false},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.mask);
        SetFlowControl(c.mask);
        const termios t = pty_.SlaveTermios();
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.input);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
    }
}

TEST_F(FossilDriver, CarrierFollowsTheOtherSide) {
    EXPECT_TRUE(CarrierDetected());
    const uint16_t open = Call(0x0300).ax;
    EXPECT_EQ(open & 0x6288, 0x6088);  // room, output empty, carrier, bit 3; no overrun
    pty_.CloseMaster();
    EXPECT_FALSE(CarrierDetected());
    // The calls that wait come back, and the others fail, with nobody there.
    EXPECT_EQ(Call(0x0200).ax, 0x8000);
    EXPECT_EQ(Call(0x0141).ax & 0x2080, 0);
    EXPECT_FALSE(SendCharNoWait('x'));
    EXPECT_EQ(WriteBlock(2, "ab"), 0);
    EXPECT_FALSE(CharWaiting());
    FlushOutput(1);
}

TEST_F(FossilDriver, CarrierLossEndsAReceiveWait) {
    std::thread hangUp([this] {
        usleep(300 * 1000);
        pty_.CloseMaster();
    });
    EXPECT_EQ(Call(0x0200).ax, 0x8000);
    hangUp.join();
}

TEST_F(FossilDriver, DtrAndHangUpOnAPseudoTerminalReturnWithoutHarm) {
    SetDtr(1, 0);  // no modem lines: nothing to lower
    SetDtr(1, 1);
    EXPECT_TRUE(CarrierDetected());
    const auto start = std::chrono::steady_clock::now();
    HangUp();
    // The carrier was there, so it paused between the two DTR calls.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    EXPECT_TRUE(CarrierDetected());
    SendChar('!');
    EXPECT_EQ(pty_.Read(1), "!");
}

// A line whose modem keeps the carrier down (or a cable without it): the
// device reports modem lines and no carrier. The port is the pseudo-terminal
// marked as having modem lines, whose TIOCMGET then fails: no carrier.
TEST_F(FossilDriver, NoCarrierEndsOnlyAWaitForRoom) {
    SerialPort* port = FossilPort(0);
    ASSERT_NE(port, nullptr);
    port->modemLines = true;
    ASSERT_FALSE(CarrierDetected());
    SendChar('a');  // room in the buffer: sent without waiting for a carrier
    EXPECT_EQ(pty_.Read(1), "a");
    // Nobody reads the other side: fill the buffer until it takes no more.
    size_t queued = 0;
    while (SendCharNoWait('f') && queued < 1000000) ++queued;
    ASSERT_GT(queued, 0u);
    ASSERT_LT(queued, 1000000u);
    const uint16_t status = Call(0x0166).ax;  // no room and no carrier: the wait ends
    EXPECT_EQ(status & 0x2080, 0);
    // A full buffer is neither room (THRE) nor an empty output (TSRE).
    EXPECT_EQ(Call(0x0300).ax & 0x6000, 0);
}

// The driver takes the port over as the device has it, but never with HUPCL:
// that would drop DTR when the descriptor closes at 05h or at the door's end.
TEST(FossilDriverDevice, InitClearsHupclAndKeepsTheDevicesOtherSettings) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    {
        const int slave = open(pty.name().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        t.c_cflag |= HUPCL | CLOCAL | CSTOPB;
        cfsetispeed(&t, B4800);
        cfsetospeed(&t, B4800);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        close(slave);
        ASSERT_NE(pty.SlaveTermios().c_cflag & HUPCL, 0u);
    }
    StartSerial("1=" + pty.name());
    ASSERT_TRUE(DetectFossil(1));
    termios t = pty.SlaveTermios();
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CSTOPB), tcflag_t(CLOCAL | CSTOPB));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
    SetLineSettings(1, 9600, 8, 'N', 1);  // 00h keeps it cleared
    DeinitFossil(1);                      // and 05h leaves it so
    t = pty.SlaveTermios();
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    SerialReset();
    fossilState.portIndex = 0xFF;
}

// The mapped name is a link to the device. Removing the link alone leaves
// the open port working; once the device itself is gone (the pseudo-
// terminal's other side closed, its node removed with it), 04h no longer
// answers and every call fails at once.
TEST(FossilDriverDevice, DeviceThatGoesAwayMidSessionGivesFailureAnswers) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    char dir[] = "/tmp/fossil-link-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/modem";
    ASSERT_EQ(symlink(pty.name().c_str(), link.c_str()), 0);
    StartSerial("1=" + link);
    ASSERT_TRUE(DetectFossil(1));

    unlink(link.c_str());
    EXPECT_TRUE(DetectFossil(1)) << "a working port is not opened again";
    SendChar('a');
    EXPECT_EQ(pty.Read(1), "a");

    pty.CloseMaster();
    struct stat st {};
    EXPECT_NE(stat(pty.name().c_str(), &st), 0) << "the device node goes with the other side";
    EXPECT_FALSE(DetectFossil(1));
    EXPECT_EQ(fossilState.portIndex, 0xFF);
    fossilState.portIndex = 0;
    EXPECT_FALSE(CarrierDetected());
    EXPECT_EQ(Call(0x0200).ax, 0x8000);
    EXPECT_EQ(Call(0x0141).ax & 0x2080, 0);
    EXPECT_FALSE(SendCharNoWait('x'));
    EXPECT_EQ(WriteBlock(2, "ab"), 0);
    EXPECT_EQ(PeekChar(), 0xFFFF);
    FlushOutput(1);
    SerialReset();
    fossilState.portIndex = 0xFF;
    rmdir(dir);
}

TEST_F(FossilDriver, DeinitClosesAndInitOpensAgain) {
    DeinitFossil(1);
    EXPECT_EQ(fossilState.portIndex, 0xFF);
    EXPECT_EQ(Call(0x0300).ax, 0x0008);  // not initialised: nothing to report
    ASSERT_TRUE(DetectFossil(1));
    SendChar('z');
    EXPECT_EQ(pty_.Read(1), "z");
}

TEST_F(FossilDriver, TimerTickParameters) {
    const Registers r = Call(0x0700);
    EXPECT_EQ(Lo(r.ax), 0x1C);  // the user timer-tick interrupt
    EXPECT_EQ(Hi(r.ax), 18);    // ticks a second
    EXPECT_EQ(r.dx, 55);        // milliseconds a tick
}

TEST_F(FossilDriver, RefusedAndUnknownFunctions) {
    EXPECT_EQ(AddTickHook(FarPtr{0x1234, 0x10}), 0xFF);
    EXPECT_EQ(RemoveTickHook(FarPtr{0x1234, 0x10}), 0xFF);
    ColdReboot();  // we are still here
    WarmReboot();
    const Registers unknown = Call(0x1A01);
    EXPECT_EQ(unknown.ax, 0x1A01);
    Registers noBuffer;  // a block whose ES:DI the program never handed out
    noBuffer.ax = 0x1800;
    noBuffer.cx = 5;
    noBuffer.es = 0x1234;
    Intr(0x14, noBuffer);
    EXPECT_EQ(noBuffer.ax, 0);
    EXPECT_TRUE(CarrierDetected());
}

// Each death test runs again from the start in a fresh process, so the
// child's pseudo-terminal is its own and closing its master is a hang-up.
class FossilWatchdog : public FossilDriver {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FossilDriver::SetUp();
    }
};

TEST_F(FossilWatchdog, CarrierLossEndsTheProcessAsAHangUpDoes) {
    SetWatchdog(1);
    EXPECT_TRUE(CarrierDetected());  // carrier present: nothing happens
    EXPECT_EXIT(
        {
            pty_.CloseMaster();
            CharWaiting();
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(FossilWatchdog, CarrierLossDuringAWaitEndsTheProcess) {
    SetWatchdog(1);
    EXPECT_EXIT(
        {
            std::thread([this] {
                usleep(200 * 1000);
                pty_.CloseMaster();
            }).detach();
            ReceiveChar();
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(FossilWatchdog, OffAgainCarrierLossOnlyFailsTheCalls) {
    SetWatchdog(1);
    SetWatchdog(0);
    pty_.CloseMaster();
    EXPECT_FALSE(CarrierDetected());
}

TEST(FossilDriverDevice, PortOnAPlainFileNeverWaitsForInputThatCannotCome) {
    char path[] = "/tmp/fossil-plain-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    StartSerial(std::string("1=") + path);
    ASSERT_TRUE(DetectFossil(1));
    SetLineSettings(1, 9600, 8, 'N', 1);  // not a terminal: refused, no harm
    EXPECT_EQ(Call(0x0200).ax, 0x8000);
    SendChar('a');
    EXPECT_TRUE(CarrierDetected());
    SerialReset();
    fossilState.portIndex = 0xFF;
    char got[4] = {};
    FILE* f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fread(got, 1, sizeof got, f), 1u);
    fclose(f);
    unlink(path);
    EXPECT_EQ(got[0], 'a');
}

TEST(FossilDriverDevice, PortWhoseDeviceCannotOpenGivesFailureAnswers) {
    StartSerial("1=/nonexistent/tty-for-test");
    EXPECT_FALSE(DetectFossil(1));
    EXPECT_EQ(Call(0x0300).ax, 0x0008);
    EXPECT_EQ(Call(0x0200).ax, 0x8000);
    EXPECT_EQ(Call(0x0C00).ax, 0xFFFF);
    EXPECT_EQ(Call(0x0B41).ax, 0);
    fossilState.portIndex = 0;
    uint8_t buf[4];
    EXPECT_EQ(ReadBlock(sizeof buf, buf), 0);
    SerialReset();
    fossilState.portIndex = 0xFF;
}

}  // namespace
