// dump: the demo node's records, every field by name with the value the
// door reads; the caller record found by the door's path rules; short
// records refused, longer ones read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const std::vector<std::string> kDemoSettings = {"fossilPort=1",
                                                "modemSpeed=0",
                                                "parity=N",
                                                "dataBits=8",
                                                "stopBits=1",
                                                "barColor=15",
                                                "barBackground=1",
                                                "barAlertColor=14",
                                                "callerName=Demo Ca\\xA4ller",
                                                "callerDetail=Demo BBS, node 1",
                                                "conferenceAccess=abc",
                                                "securityLevel=20",
                                                "uploadCount=3",
                                                "uploadAmount=1536.5",
                                                "downloadCount=12",
                                                "downloadAmount=20480",
                                                "timeAllowed=60m",
                                                "flagS=1",
                                                "flagC=0",
                                                "statusBarOn=1",
                                                "captureOn=0",
                                                "flagF=0",
                                                "nameAlert=2",
                                                "emulation=ANS",
                                                "localSession=1",
                                                "connectBaud=38400"};

}  // namespace

TEST(Dump, EveryFieldOfTheDemoNodeAsTheDoorReadsIt) {
    TempDir dir;
    mkdir((dir / "bbs").c_str(), 0755);
    mkdir((dir / "drops").c_str(), 0755);
    // The caller record is where dropFileDir says, a DOS path on drive D:
    // whose directory is found in any case.
    std::vector<std::string> args = {Tool(),      "write", "--caller-dir",          dir / "drops",
                                     dir / "bbs", "1",     "dropFileDir=D:\\DROPS", "captureDir=" + (dir / "bbs")};
    args.insert(args.end(), kDemoSettings.begin(), kDemoSettings.end());
    ASSERT_EQ(RunTool(args).code, 0);
    const RunOptions drive = {.env = {{"APPLY_DRIVE_D", dir.path()}}};
    const Result dump = RunTool({Tool(), "dump", dir / "bbs", "1"}, drive);
    ASSERT_EQ(dump.code, 0) << dump.err;
    const struct {
        const char* field;
        std::string value;
    } expected[] = {
        {"dropFileDir", "\"D:\\DROPS\""},
        {"captureDir", "\"" + (dir / "bbs") + "\""},
        {"fossilPort", "1"},
        {"modemSpeed", "0"},
        {"parity", "'N' (byte 78)"},
        {"dataBits", "8"},
        {"stopBits", "1"},
        {"barColor", "15"},
        {"barBackground", "1"},
        {"barAlertColor", "14"},
        {"callerName", "\"Demo Cañller\""},
        {"callerDetail", "\"Demo BBS, node 1\""},
        {"conferenceAccess", "\"abc\""},
        {"securityLevel", "20"},
        {"uploadCount", "3"},
        {"downloadCount", "12"},
        {"uploadAmount", "1537"},
        {"downloadAmount", "20480"},
        {"timeAllowed", "3600 s (the bar's Left: 60)"},
        {"flagS", "on"},
        {"flagC", "off"},
        {"statusBarOn", "on"},
        {"captureOn", "off"},
        {"flagF", "off"},
        {"nameAlert", "on (byte 2)"},
        {"emulation", "\"ANS\""},
        {"localSession", "on"},
        {"connectBaud", "38400"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.field);
        const size_t at = dump.out.find("  " + std::string(e.field) + " ");
        ASSERT_NE(at, std::string::npos) << dump.out;
        const size_t end = dump.out.find('\n', at);
        const std::string line = dump.out.substr(at, end - at);
        // "  name  +offset  value"
        const size_t value = line.find_first_not_of(' ', line.find(' ', line.find('+')));
        EXPECT_EQ(line.substr(value), e.value) << line;
    }
    EXPECT_NE(dump.out.find("HVDOOR (D:\\DROPS\\HVDOOR.1)"), std::string::npos) << dump.out;

    // A record longer than the door reads is read; a shorter one refused,
    // each saying what the door expects.
    const std::string config = dir / "bbs/CONFIG.1";
    const std::string caller = dir / "drops/HVDOOR.1";
    const std::string fullConfig = ReadFile(config);
    const std::string fullCaller = ReadFile(caller);
    WriteFile(caller, fullCaller + "extra");
    EXPECT_EQ(RunTool({Tool(), "dump", dir / "bbs", "1"}, drive).out, dump.out);
    const struct {
        std::string path;
        std::string text;
        std::string message;
    } shortCases[] = {
        {caller, fullCaller.substr(0, 1452), "D:\\DROPS\\HVDOOR.1: 1452 bytes long; the door reads 1453 bytes from it"},
        {config, fullConfig.substr(0, 1549), config + ": 1549 bytes long; the door reads 10000 bytes from it"},
        {config, "", config + ": 0 bytes long; the door reads 10000 bytes from it"},
    };
    for (const auto& c : shortCases) {
        SCOPED_TRACE(c.message);
        WriteFile(config, fullConfig);
        WriteFile(caller, fullCaller);
        WriteFile(c.path, c.text);
        const Result refused = RunTool({Tool(), "dump", dir / "bbs", "1"}, drive);
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
    // No caller record where dropFileDir points: the door's DOS error.
    WriteFile(config, fullConfig);
    unlink(caller.c_str());
    const Result missing = RunTool({Tool(), "dump", dir / "bbs", "1"}, drive);
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read the caller record D:\\DROPS\\HVDOOR.1: DOS error 2"), std::string::npos)
        << missing.err;
    EXPECT_EQ(RunTool({Tool(), "dump", dir / "bbs"}).code, 2);
}
