// applydoor-records write: readable settings to the exact record bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/records.h"
#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

struct FieldCase {
    std::string setting;  // as given on the command line
    bool config;          // which record
    size_t offset;
    std::string bytes;  // expected bytes at offset
};

std::string Le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
}

std::string Real(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }

const std::vector<FieldCase> kFields = {
    {"dropFileDir=C:\\BBS\\NODE1", true, config_offset::dropFileDir,
     "\x0C"
     "C:\\BBS\\NODE1"},
    {"captureDir=/tmp/cap", true, config_offset::captureDir, "\x08/tmp/cap"},
    {"fossilPort=2", true, config_offset::fossilPort, "\x02"},
    {"modemSpeed=57600", true, config_offset::modemSpeed, Le32(57600)},
    {"parity=E", true, config_offset::parity, "E"},
    {"dataBits=7", true, config_offset::dataBits, "\x07"},
    {"stopBits=2", true, config_offset::stopBits, "\x02"},
    {"barColor=14", true, config_offset::barColor, "\x0E"},
    {"barBackground=0x04", true, config_offset::barBackground, "\x04"},
    {"barAlertColor=12", true, config_offset::barAlertColor, "\x0C"},
    {"callerName=Ana P\\xA4ez", false, caller_offset::callerName,
     "\x08"
     "Ana P\xA4"
     "ez"},
    {"callerDetail=Valencia", false, caller_offset::callerDetail, "\x08Valencia"},
    {"conferenceAccess=abc", false, caller_offset::conferenceAccess,
     "\x03"
     "abc"},
    {"securityLevel=255", false, caller_offset::securityLevel, "\xFF"},
    {"uploadCount=-3", false, caller_offset::uploadCount, Le32(-3)},
    {"downloadCount=70000", false, caller_offset::downloadCount, Le32(70000)},
    {"uploadAmount=1234.5", false, caller_offset::uploadAmount, Real(1234.5)},
    {"downloadAmount=-2e3", false, caller_offset::downloadAmount, Real(-2000.0)},
    {"timeAllowed=45m", false, caller_offset::timeAllowed, Le32(2700)},
    {"flagS=yes", false, caller_offset::flagS, "\x01"},
    {"flagC=on", false, caller_offset::flagC, "\x01"},
    {"statusBarOn=0xFF", false, caller_offset::statusBarOn, "\xFF"},
    {"captureOn=1", false, caller_offset::captureOn, "\x01"},
    {"flagF=true", false, caller_offset::flagF, "\x01"},
    {"nameAlert=1", false, caller_offset::nameAlert, "\x01"},
    {"EMULATION=ANS", false, caller_offset::emulation,
     "\x03"
     "ANS"},
    {"localSession=1", false, caller_offset::localSession, "\x01"},
    {"connectBaud=33600", false, caller_offset::connectBaud, Le32(33600)},
};

}  // namespace

TEST(RecordWrite, EverySettingAtItsOffsetAndNothingElse) {
    TempDir dir;
    std::vector<std::string> argv = {Tool(), "write", dir.path(), "7"};
    for (const FieldCase& f : kFields) argv.push_back(f.setting);
    const Result r = RunTool(argv);
    ASSERT_EQ(r.code, 0) << r.err;

    const std::string config = ReadFile(dir / "CONFIG.7");
    const std::string caller = ReadFile(dir / "HVDOOR.7");
    ASSERT_EQ(config.size(), kConfigRecordSize);
    ASSERT_EQ(caller.size(), kCallerRecordSize);
    std::string configMask(config.size(), 0), callerMask(caller.size(), 0);
    for (const FieldCase& f : kFields) {
        const std::string& rec = f.config ? config : caller;
        EXPECT_EQ(rec.substr(f.offset, f.bytes.size()), f.bytes) << f.setting;
        std::string& mask = f.config ? configMask : callerMask;
        for (size_t i = 0; i < f.bytes.size(); ++i) mask[f.offset + i] = 1;
    }
    for (size_t i = 0; i < config.size(); ++i) {
        if (!configMask[i]) {
            ASSERT_EQ(config[i], '\0') << "CONFIG byte " << i;
        }
    }
    for (size_t i = 0; i < caller.size(); ++i) {
        if (!callerMask[i]) {
            ASSERT_EQ(caller[i], '\0') << "HVDOOR byte " << i;
        }
    }
}

TEST(RecordWrite, SettingsFileThenCommandLineAndCallerDir) {
    TempDir dir;
    WriteFile(dir / "demo.conf",
              "# demo caller\r\n"
              "callerName = Demo Caller\r\n"
              "\n"
              "timeAllowed=600\n"
              "statusBarOn=1\n");
    ASSERT_EQ(system(("mkdir " + (dir / "drop")).c_str()), 0);
    const Result r = RunTool({Tool(), "write", "-f", dir / "demo.conf", "--caller-dir", dir / "drop", dir.path(), "12",
                              "callerName=Override"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(FileExists(dir / "CONFIG.12"));
    EXPECT_FALSE(FileExists(dir / "HVDOOR.12"));
    const std::string caller = ReadFile(dir / "drop/HVDOOR.12");
    EXPECT_EQ(TextAt(caller, caller_offset::callerName), "Override");
    EXPECT_EQ(Int32At(caller, caller_offset::timeAllowed), 600);
    EXPECT_EQ(caller[caller_offset::statusBarOn], 1);
}

TEST(RecordWrite, RefusesBadSettingsAndUsage) {
    struct Case {
        std::vector<std::string> args;  // after "write DIR"
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"1", "nickname=x"}, 1, "nickname: unknown setting (see --help)"},
        {{"1", "callerName=" + std::string(31, 'x')}, 1, "callerName is 31 characters long; the field holds 30"},
        {{"1", "emulation=ANSI"}, 1, "the field holds 3"},
        {{"1", "securityLevel=256"}, 1, "securityLevel must be a number from 0 to 255"},
        {{"1", "timeAllowed=ten"}, 1, "timeAllowed must be a whole number of seconds"},
        {{"1", "timeAllowed=40000000m"}, 1, "timeAllowed must be"},
        {{"1", "connectBaud=2147483648"}, 1, "signed 32-bit"},
        {{"1", "parity=NO"}, 1, "parity must be one character"},
        {{"1", "uploadAmount=lots"}, 1, "uploadAmount must be a number"},
        {{"1", "flagS=maybe"}, 1, "flagS must be 1 or 0"},
        {{"1", "callerName=\\xG1"}, 1, "two hexadecimal digits"},
        {{"0"}, 2, "NODE 0: must be a number from 1 to 255"},
        {{"256"}, 2, "NODE 256: must be a number from 1 to 255"},
        {{}, 2, "write: needs DIR and NODE"},
        {{"1", "--colour"}, 2, "--colour: unknown option"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> argv = {Tool(), "write", dir.path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Result r = RunTool(argv);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(FileExists(dir / "CONFIG.1")) << c.message;
    }
}

TEST(RecordWrite, SettingsFileErrorsNameTheLine) {
    TempDir dir;
    WriteFile(dir / "bad.conf", "callerName=Ana\nsecurityLevel=999\n");
    WriteFile(dir / "noeq.conf", "# fine\ncallerName Ana\n");
    Result r = RunTool({Tool(), "write", "-f", dir / "bad.conf", dir.path(), "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(dir / "bad.conf" + " line 2: securityLevel=999"), std::string::npos) << r.err;
    r = RunTool({Tool(), "write", "-f", dir / "noeq.conf", dir.path(), "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(dir / "noeq.conf" + " line 2: expected key=value"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir / "CONFIG.1"));
}

TEST(RecordWrite, HelpListsEverySetting) {
    const Result r = RunTool({Tool(), "--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* name :
         {"dropFileDir",      "captureDir",    "fossilPort",    "modemSpeed",    "parity",       "dataBits",
          "stopBits",         "barColor",      "barBackground", "barAlertColor", "callerName",   "callerDetail",
          "conferenceAccess", "securityLevel", "uploadCount",   "downloadCount", "uploadAmount", "downloadAmount",
          "timeAllowed",      "flagS",         "flagC",         "statusBarOn",   "captureOn",    "flagF",
          "nameAlert",        "emulation",     "localSession",  "connectBaud"})
        EXPECT_NE(r.out.find(std::string("  ") + name + " "), std::string::npos) << name;
}
