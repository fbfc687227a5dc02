#include <gtest/gtest.h>

#include "doorkit/records.h"
#include "records_fixture.h"

using namespace doorkit_test;

namespace {

TEST(ConfigRecord, ReadsEachFieldAtItsOffset) {
    ConfigRecord r;
    ConfigImage()
        .Text(174, "c:\\bbs\\drop")
        .Text(723, "C:\\CAP")
        .Byte(857, 2)
        .Long(858, -14400)
        .Byte(862, 'E')
        .Byte(863, 7)
        .Byte(864, 2)
        .Byte(1546, 14)
        .Byte(1547, 1)
        .Byte(1548, 12)
        .CopyTo(r);
    EXPECT_EQ(Str(r.dropFileDir()), "c:\\bbs\\drop");
    EXPECT_EQ(Str(r.captureDir()), "C:\\CAP");
    EXPECT_EQ(r.fossilPort(), 2);
    EXPECT_EQ(r.modemSpeed(), -14400);
    EXPECT_EQ(r.parity(), 'E');
    EXPECT_EQ(r.dataBits(), 7);
    EXPECT_EQ(r.stopBits(), 2);
    EXPECT_EQ(r.barColor(), 14);
    EXPECT_EQ(r.barBackground(), 1);
    EXPECT_EQ(r.barAlertColor(), 12);
}

TEST(ConfigRecord, ZeroRecordHasEmptyDirectoriesAndNoModem) {
    ConfigRecord r;
    ConfigImage().CopyTo(r);
    EXPECT_EQ(r.dropFileDir().Length(), 0);
    EXPECT_EQ(r.captureDir().Length(), 0);
    EXPECT_EQ(r.modemSpeed(), 0);
}

TEST(ConfigRecord, ModemSpeedIsLittleEndian) {
    ConfigRecord r;
    ConfigImage().Bytes(858, std::string("\x01\x02\x03\x04", 4)).CopyTo(r);
    EXPECT_EQ(r.modemSpeed(), 0x04030201);
}

TEST(CallerRecord, ReadsEachFieldAtItsOffset) {
    CallerRecord r;
    CallerImage()
        .Text(0, "Juan Perez")
        .Text(31, "Madrid")
        .Text(202, "abcde")
        .Byte(214, 255)
        .Long(227, 7)
        .Long(231, -3)
        .Real(235, 1234.5)
        .Real(243, -0.25)
        .Long(368, 3600)
        .Byte(754, 1)
        .Byte(755, 0xFF)
        .Byte(756, 2)
        .Byte(757, 1)
        .Byte(758, 1)
        .Byte(760, 1)
        .Text(761, "ANS")
        .Byte(765, 1)
        .Long(1114, 38400)
        .CopyTo(r);
    EXPECT_EQ(Str(r.callerName()), "Juan Perez");
    EXPECT_EQ(Str(r.callerDetail()), "Madrid");
    EXPECT_EQ(Str(r.conferenceAccess()), "abcde");
    EXPECT_EQ(r.securityLevel(), 255);
    EXPECT_EQ(r.uploadCount(), 7);
    EXPECT_EQ(r.downloadCount(), -3);
    EXPECT_EQ(DoubleOf(r.uploadAmount()), 1234.5);
    EXPECT_EQ(DoubleOf(r.downloadAmount()), -0.25);
    EXPECT_EQ(r.timeAllowed(), 3600);
    EXPECT_TRUE(r.flagS());
    EXPECT_TRUE(r.flagC());
    EXPECT_TRUE(r.statusBarOn());
    EXPECT_TRUE(r.captureOn());
    EXPECT_TRUE(r.flagF());
    EXPECT_TRUE(r.nameAlert());
    EXPECT_EQ(Str(r.emulation()), "ANS");
    EXPECT_TRUE(r.localSession());
    EXPECT_EQ(r.connectBaud(), 38400);
}

TEST(CallerRecord, FlagsAreFalseOnlyWhenZero) {
    CallerRecord r;
    CallerImage().Byte(754, 0).Byte(756, 0xFF).Byte(759, 1).CopyTo(r);
    EXPECT_FALSE(r.flagS());
    EXPECT_TRUE(r.statusBarOn());
    // 759 lies between flagF and nameAlert and belongs to neither.
    EXPECT_FALSE(r.flagF());
    EXPECT_FALSE(r.nameAlert());
}

// A length byte is taken at face value: the text runs into whatever follows.
TEST(CallerRecord, TextLengthBeyondItsRoomReadsTheFollowingBytes) {
    CallerRecord r;
    CallerImage()
        .Bytes(0, std::string(1, '\x28') + std::string(30, 'N'))  // name: length 40, room 30
        .Text(31, "DETAIL")
        .Bytes(761, std::string("\x06"
                                "ANSI",
                                5))  // emulation room 3
        .Byte(765, 1)
        .CopyTo(r);
    const std::string name = Str(r.callerName());
    ASSERT_EQ(name.size(), 40u);
    EXPECT_EQ(name, std::string(30, 'N') +
                        "\x06"
                        "DETAIL" +
                        std::string(3, '\0'));
    // localSession (765) lies where the fourth letter was written.
    EXPECT_EQ(Str(r.emulation()), std::string("ANS\x01\x00\x00", 6));
}

TEST(ConfigRecord, DirectoryLengthBeyondItsTextReadsOnIntoTheRecord) {
    ConfigRecord r;
    ConfigImage().Text(174, "AB").Bytes(177, "CDEFG").Byte(174, 7).CopyTo(r);
    EXPECT_EQ(Str(r.dropFileDir()), "ABCDEFG");
}

}  // namespace
