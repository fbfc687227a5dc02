// Interrupt 14h as the serial start-up leaves it: the BIOS stand-in without
// a port map, the port map itself, and the trace of every interrupt.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doorkit/fossil.h"
#include "doorkit/fossil_services.h"
#include "platform/hosted_pc/serial.h"
#include "platform/hosted_pc/serial_services.h"
#include "platform/hosted_pc/serial_trace.h"
#include "platform/runtime/intr.h"
#include "pty_fixture.h"
#include "tests/support/session.h"

namespace {

using fossil_test::PtyPair;
using fossil_test::StartSerial;

Registers Call(uint16_t ax, uint16_t dx = 0, uint16_t bx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    Intr(0x14, r);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SerialStartupTest : public ::testing::Test {
protected:
    void TearDown() override {
        SerialReset();
        unsetenv("APPLY_FOSSIL");
        unsetenv("APPLY_TRACE");
        fossilState.portIndex = 0xFF;
    }
};

TEST_F(SerialStartupTest, WithoutAPortMapTheBiosServicesAnswer) {
    for (const char* map : {"", "unset"}) {
        SCOPED_TRACE(map);
        if (std::string(map) == "unset") StartSerial("");
        else {
            setenv("APPLY_FOSSIL", map, 1);
            SerialStartup();
        }
        EXPECT_FALSE(serial.fossilResident);
        struct BiosCase {
            uint16_t ax, dx, answer;
        };
        const BiosCase cases[] = {
            {0x00E3, 0, 0x6000},  // init: line status, modem status (no carrier)
            {0x0300, 3, 0x6000},  // status
            {0x0141, 1, 0xE041},  // send: timed out, AL kept
            {0x0200, 0, 0xE000},  // receive: timed out
            {0x0400, 0, 0x0400},  // no FOSSIL here: 04h is not answered
            {0x0300, 4, 0x0300},  // no fifth port
            {0x0C00, 0, 0x0C00},  // the BIOS has no such function
        };
        for (const BiosCase& c : cases) {
            SCOPED_TRACE(c.ax);
            EXPECT_EQ(Call(c.ax, c.dx, 0x4F50).ax, c.answer);
        }
        EXPECT_FALSE(DetectFossil(1));
        EXPECT_EQ(fossilState.portIndex, 0xFF);
        fossilState.portIndex = 0;
        EXPECT_FALSE(CarrierDetected());
        SerialReset();
    }
}

TEST_F(SerialStartupTest, PortMapEntries) {
    struct MapCase {
        const char* map;
        std::vector<std::pair<uint16_t, std::string>> ports;  // 0-based number, path
    };
    const MapCase cases[] = {
        {"1=/dev/ttyS0,2=/dev/pts/7", {{0, "/dev/ttyS0"}, {1, "/dev/pts/7"}}},
        {"3=/dev/ttyUSB0", {{2, "/dev/ttyUSB0"}}},
        {"255=/x,1=/y", {{254, "/x"}, {0, "/y"}}},
        {"1=/a,,2=/b,", {{0, "/a"}, {1, "/b"}}},
        {"1=/a,1=/b", {{0, "/a"}}},  // a port named twice keeps its first device
        {"0=/a,256=/b,x=/c,=/d,2=,/dev/ttyS1,+3=/e", {}},
        {"1=/a=b", {{0, "/a=b"}}},
        {"1=/1,2=/2,3=/3,4=/4,5=/5,6=/6,7=/7,8=/8,9=/9",
         {{0, "/1"}, {1, "/2"}, {2, "/3"}, {3, "/4"}, {4, "/5"}, {5, "/6"}, {6, "/7"}, {7, "/8"}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.map);
        SerialReset();
        EXPECT_EQ(ParsePortMap(c.map), static_cast<int>(c.ports.size()));
        for (const auto& [number, path] : c.ports) {
            SerialPort* port = nullptr;
            for (SerialPort& p : serial.fossil.ports)
                if (p.mapped && p.number == number) port = &p;
            ASSERT_NE(port, nullptr) << number;
            EXPECT_EQ(std::string(port->path), path);
        }
    }
}

TEST_F(SerialStartupTest, UnmappedPortsOfAResidentDriverReachTheBios) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    StartSerial("2=" + pty.name());
    EXPECT_TRUE(serial.fossilResident);
    EXPECT_FALSE(DetectFossil(1));
    EXPECT_EQ(Call(0x0300, 0).ax, 0x6000);  // port 1: the BIOS answers
    EXPECT_TRUE(DetectFossil(2));
    EXPECT_EQ(Call(0x0300, 1).ax & 0x0088, 0x0088);
}

TEST_F(SerialStartupTest, TraceFormatShowsRegistersInAndOut) {
    Registers in;
    in.ax = 0x0400;
    in.bx = 0x4F50;
    in.es = 0x9001;
    Registers out = in;
    out.ax = 0x1954;
    out.bx = 0x0519;
    serial.fossilResident = true;
    char line[512];
    SerialTraceFormat(0x14, in, out, "", line, sizeof line);
    EXPECT_STREQ(line,
                 "INT 14h AH=04h init driver      "
                 "in  AX=0400 BX=4F50 CX=0000 DX=0000 SI=0000 DI=0000 BP=0000 DS=0000 ES=9001 FL=0000"
                 " | out AX=1954 BX=0519 CX=0000 DX=0000 SI=0000 DI=0000 BP=0000 DS=0000 ES=9001 FL=0000");
    // Cut to the buffer, never past it.
    char small[40];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(SerialTraceFormat(0x14, in, out, "a remark", small, 30), 29);
    EXPECT_EQ(small[29], '\0');
    EXPECT_EQ(small[30], 'x');
}

TEST_F(SerialStartupTest, TraceHasOneLinePerInterruptOfAnyNumber) {
    testsupport::TempDir dir;
    const std::string trace = dir / "trace.log";
    testsupport::WriteFile(trace, "earlier run\n");
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    StartSerial("1=" + pty.name() + ",bad", trace);
    ASSERT_TRUE(DetectFossil(1));
    SetLineSettings(1, 2400, 7, 'E', 1);
    Registers video;
    video.ax = 0x0F00;
    Intr(0x10, video);
    ColdReboot();
    SerialReset();  // closes the trace: later interrupts are not written
    Call(0x0300);

    const std::vector<std::string> lines = Lines(testsupport::ReadFile(trace));
    ASSERT_EQ(lines.size(), 7u) << testsupport::ReadFile(trace);
    EXPECT_EQ(lines[0], "earlier run");  // appended to
    const std::string stamp = R"(\d\d:\d\d:\d\d\.\d\d\d )";
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "# trace opened by process \\d+; APPLY_FOSSIL=1=.*,bad")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"(# APPLY_FOSSIL entry "bad" ignored: .*)")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex(stamp + R"(INT 14h AH=04h init driver +in  AX=0400 BX=4F50 CX=[0-9A-F]{4} DX=0000 )"
                                     R"(.* ES=[0-9A-F]{4} FL=0000 \| out AX=1954 BX=0519 .*)")))
        << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(stamp + R"(INT 14h AH=00h set line +in  AX=00BA BX=0000 )"
                                                              R"(CX=0000 DX=0000 .* \| out AX=[0-9A-F]{4} .*)")))
        << lines[4];
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(stamp + R"(INT 10h AH=0Fh get mode +in  AX=0F00 .*)")))
        << lines[5];
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(stamp + R"(INT 14h AH=17h reboot .*  ; refused: .*)")))
        << lines[6];
}

TEST_F(SerialStartupTest, TraceThatCannotBeOpenedLeavesTheServicesWorking) {
    StartSerial("", "/nonexistent-dir/trace.log");
    EXPECT_EQ(serial.trace.fd, -1);
    EXPECT_EQ(Call(0x0300, 0).ax, 0x6000);
}

}  // namespace
