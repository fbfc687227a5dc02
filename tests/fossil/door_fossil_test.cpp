// applydoor itself with its serial port mapped to a pseudo-terminal made
// here: what start-up does to the port, as the device and the trace show it.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doorkit/records.h"
#include "pty_fixture.h"
#include "tests/support/session.h"

namespace {

using fossil_test::PtyPair;
using fossil_test::WaitUntil;
using namespace testsupport;

// The two drop-file records, byte by byte at their offsets.
struct Records {
    std::string config = std::string(kConfigRecordSize, '\0');
    std::string caller = std::string(kCallerRecordSize, '\0');

    static void Long(std::string& r, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) r[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    }
    static void Text(std::string& r, size_t at, const std::string& text) {
        r[at] = static_cast<char>(text.size());
        r.replace(at + 1, text.size(), text);
    }
    Records(const std::string& dir, int32_t modemSpeed, uint8_t localSession) {
        Text(config, config_offset::dropFileDir, dir);
        config[config_offset::fossilPort] = 1;
        Long(config, config_offset::modemSpeed, modemSpeed);
        config[config_offset::parity] = 'E';
        config[config_offset::dataBits] = 7;
        config[config_offset::stopBits] = 2;
        config[config_offset::barColor] = 15;
        config[config_offset::barBackground] = 1;
        Text(caller, caller_offset::callerName, "Test Caller");
        Long(caller, caller_offset::timeAllowed, 3600);
        caller[caller_offset::statusBarOn] = 1;
        Text(caller, caller_offset::emulation, "ANS");
        caller[caller_offset::localSession] = static_cast<char>(localSession);
        Long(caller, caller_offset::connectBaud, 2400);
    }
    void WriteTo(const TempDir& dir) const {
        WriteFile(dir / "CONFIG.1", config);
        WriteFile(dir / "HVDOOR.1", caller);
    }
};

// The trace's INT 14h lines, time stamps dropped.
std::vector<std::string> SerialLines(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("INT 14h");
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

std::string TraceOnceIt(const std::string& path, const std::string& needle) {
    std::string text;
    WaitUntil(
        [&] {
            text = FileExists(path) ? ReadFile(path) : "";
            return text.find(needle) != std::string::npos;
        },
        5000);
    return text;
}

class DoorWithFossil : public ::testing::Test {
protected:
    SessionOptions Options(const std::string& fossil) {
        SessionOptions o;
        o.argv = {BuildDir() + "/applydoor", "1"};
        o.env = {{"SYSTEM", dir_.path()}, {"APPLY_FOSSIL", fossil}, {"APPLY_TRACE", trace_}};
        o.cwd = dir_.path();
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }
    TempDir dir_;
    std::string trace_ = dir_ / "trace.log";
};

TEST_F(DoorWithFossil, StartUpInitialisesThePortAndSetsTheCallersLine) {
    PtyPair modem;
    ASSERT_TRUE(modem.ok());
    Records(dir_.path(), 38400, 0).WriteTo(dir_);
    {
        // As a serial port often comes: hanging up on the last close.
        const int slave = open(modem.name().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        t.c_cflag |= HUPCL;
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        close(slave);
    }
    PtySession door(Options("1=" + modem.name()));
    const std::vector<std::string> lines = SerialLines(TraceOnceIt(trace_, "AH=00h"));
    ASSERT_GE(lines.size(), 2u) << ReadFile(trace_);
    // 2400 bits/s, 7 data bits, even parity, 2 stop bits: A0h + 02h + 18h + 04h.
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^INT 14h AH=04h .*in  AX=0400 BX=4F50 .*DX=0000 )"
                                                       R"(.*\| out AX=1954 BX=0519 )")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^INT 14h AH=00h .*in  AX=00BE BX=0000 CX=0000 DX=0000 )")))
        << lines[1];
    const termios t = modem.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B2400));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw: the caller's bytes pass as they are
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);            // the door's end leaves DTR up
    EXPECT_TRUE(door.WaitFor("Test Caller"));    // start-up went on to the status bar
}

TEST_F(DoorWithFossil, NoDriverAndNoModemLeavesTheLineToTheBios) {
    Records(dir_.path(), 0, 0).WriteTo(dir_);
    PtySession door(Options(""));
    const std::vector<std::string> lines = SerialLines(TraceOnceIt(trace_, "AH=00h"));
    ASSERT_GE(lines.size(), 2u) << ReadFile(trace_);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^INT 14h AH=04h .*\| out AX=0400 BX=4F50 )"))) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^INT 14h AH=00h .*in  AX=00BE .*\| out AX=6000 )")))
        << lines[1];
    EXPECT_TRUE(door.WaitFor("Test Caller"));
}

TEST_F(DoorWithFossil, MappedDeviceThatCannotOpenIsNoDriver) {
    Records(dir_.path(), 38400, 1).WriteTo(dir_);
    PtySession door(Options("1=" + (dir_ / "no-such-tty")));
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_NE(door.Output().find("ERROR: There is no Fossil Driver Resident in Memory."), std::string::npos)
        << door.Output();
    const std::string trace = ReadFile(trace_);
    EXPECT_NE(trace.find("cannot open " + (dir_ / "no-such-tty")), std::string::npos) << trace;
    EXPECT_EQ(SerialLines(trace).size(), 1u) << trace;
}

}  // namespace
