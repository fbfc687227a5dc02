// applydoor-records bridge: standard drop files to the door's two records.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <algorithm>

#include <string>
#include <vector>

#include "doorkit/records.h"
#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

std::string Join(const std::vector<std::string>& lines, const std::string& eol) {
    std::string s;
    for (const std::string& l : lines) s += l + eol;
    return s;
}

std::vector<std::string> Door32(const std::string& comm, const std::string& baud, const std::string& bbs,
                                const std::string& real, const std::string& alias, const std::string& security,
                                const std::string& minutes, const std::string& emulation, const std::string& node) {
    return {comm, "5", baud, bbs, "12", real, alias, security, minutes, emulation, node};
}

// The 52-line DOOR.SYS, with the lines the bridge reads filled in.
std::vector<std::string> DoorSys52() {
    std::vector<std::string> l(52, "");
    l[0] = "COM0:";
    l[1] = "0";
    l[2] = "8";
    l[3] = "4";
    l[4] = "0";
    l[5] = l[6] = l[7] = l[8] = "Y";
    l[9] = "JUAN GARCIA";
    l[10] = "Sevilla, ES";
    l[14] = "80";
    l[17] = "3600";
    l[18] = "60";
    l[19] = "GR";
    l[22] = "abcdefghijklmnop";
    l[27] = "17";
    l[28] = "230";
    l[35] = "juanito";
    l[47] = "1024";
    l[48] = "20480";
    return l;
}

struct Expect {
    std::string recordName;  // CONFIG.<node> / HVDOOR.<node> extension
    std::string callerName;
    std::string callerDetail;
    std::string conference;
    int security;
    int32_t timeAllowed;
    std::string emulation;
    int local;
    int32_t baud;
    int port;
    int32_t modemSpeed;
    std::string lineSettings;  // parity, data bits, stop bits as "N81"
    int32_t uploads, downloads;
    double upAmount, downAmount;
};

struct FormatCase {
    std::string label;
    std::string fileName;
    std::string contents;
    std::vector<std::string> extra;  // after DROPFILE DIR
    Expect e;
};

std::vector<FormatCase> FormatCases() {
    std::vector<FormatCase> cases;
    cases.push_back({"DOOR32.SYS telnet, CR LF, alias wins",
                     "DOOR32.SYS",
                     Join(Door32("2", "38400", "Mystic BBS 1.12", "Ana Perez", "anita", "50", "45", "1", "3"), "\r\n"),
                     {},
                     {"3", "anita", "Ana Perez", "", 50, 2700, "ANS", 0, 38400, 0, 0, "N81", 0, 0, 0, 0}});
    cases.push_back(
        {"door32.sys local, LF, trailing blanks, no alias, long name, level over 255",
         "door32.sys",
         Join(Door32("0  ", "0", "Home BBS   ", "Maria de las Mercedes Fernandez Lopez  ", "   ", "300", "-5", "0",
                     "12 "),
              "\n"),
         {},
         {"12", "Maria de las Mercedes Fernande", "", "", 255, -300, "ASC", 1, 0, 0, 0, "N81", 0, 0, 0, 0}});
    cases.push_back({"Door32.Sys UTF-8 name in CP437, RIP counts as ANSI, NODE given",
                     "Door32.Sys",
                     Join(Door32("2", "115200", "ENiGMA\xC2\xBD", "",
                                 "Pe\xC3\xB1"
                                 "a \xE2\x82\xAC",
                                 "10", "1", "3", "1"),
                          "\r\n"),
                     {"9"},
                     {"9",
                      "Pe\xA4"
                      "a ?",
                      "", "", 10, 60, "ANS", 0, 115200, 0, 0, "N81", 0, 0, 0, 0}});
    // As real BBSes write them: ENiGMA's handle -1 for "none"; WWIV 5's
    // seconds on line 9 and its alias the real name in capitals.
    cases.push_back(
        {"DOOR32.SYS handle -1, board name on line 4",
         "door32.sys",
         Join(Door32("2", "38400", "ApplyDoor Test Board", "Carla Caller", "carla", "30", "546", "1", "1"), "\r\n"),
         {},
         {"1", "carla", "Carla Caller", "", 30, 546 * 60, "ANS", 0, 38400, 0, 0, "N81", 0, 0, 0, 0}});
    {
        std::vector<std::string> l =
            Door32("0", "38400", "WWIV 5.9.0", "Juan Caller", "JUAN CALLER", "10", "480", "1", "1");
        l[1] = "4";
        cases.push_back({"DOOR32.SYS from WWIV 5: seconds left, alias equal to the real name",
                         "door32.sys",
                         Join(l, "\n"),
                         {},
                         {"1", "JUAN CALLER", "", "", 10, 480, "ANS", 1, 38400, 0, 0, "N81", 0, 0, 0, 0}});
    }
    cases.push_back(
        {"DOOR.SYS 52 lines, local, transfers",
         "DOOR.SYS",
         Join(DoorSys52(), "\r\n"),
         {},
         {"4", "juanito", "Sevilla, ES", "abcdefghijk", 80, 3600, "ANS", 1, 0, 0, 0, "N81", 17, 230, 1024, 20480}});
    {
        std::vector<std::string> l = DoorSys52();
        l.resize(20);
        l[0] = "COM2:";
        l[1] = "19200";
        l[2] = "7";
        l[4] = "38400";
        l[18] = "15";
        l[19] = "NG";
        cases.push_back(
            {"door.sys 20 lines, serial port, locked rate, 7 data bits",
             "door.sys",
             Join(l, "\n"),
             {},
             {"4", "JUAN GARCIA", "Sevilla, ES", "", 80, 900, "ASC", 0, 19200, 2, 38400, "E71", 0, 0, 0, 0}});
    }
    cases.push_back({"DORINFO1.DEF serial, line settings, NODE given",
                     "DORINFO1.DEF",
                     Join({"Zephyr BBS", "Sysop", "Name", "COM1", "19200 BAUD,O,7,2", "0", "PEDRO", "RUIZ", "Madrid",
                           "1", "30", "25", "-1"},
                          "\r\n"),
                     {"5"},
                     {"5", "PEDRO RUIZ", "Madrid", "", 30, 1500, "ANS", 0, 19200, 1, 19200, "O72", 0, 0, 0, 0}});
    cases.push_back({"DORINFO1.DEF with the alias as first and last name",
                     "DORINFO1.DEF",
                     Join({"ApplyDoor Test Board", "sysop1", "sysop1", "COM1", "38400 BAUD,N,8,1", "0", "carla",
                           "carla", "Valparaiso, CL", "1", "30", "546", "-1"},
                          "\r\n"),
                     {"1"},
                     {"1", "carla", "Valparaiso, CL", "", 30, 546 * 60, "ANS", 0, 38400, 1, 38400, "N81", 0, 0, 0, 0}});
    cases.push_back(
        {"dorinfo2.def local, LF, node from the name, 12 lines, no location",
         "dorinfo2.def",
         Join({"Zephyr BBS", "Sysop", "Name", "COM0", "0 BAUD,N,8,1", "0", "LUISA", "", "", "0", "5", "10"}, "\n"),
         {},
         {"2", "LUISA", "Zephyr BBS", "", 5, 600, "ASC", 1, 0, 0, 0, "N81", 0, 0, 0, 0}});
    return cases;
}

}  // namespace

TEST(DropFileBridge, FormatsToRecordBytes) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        WriteFile(dir / c.fileName, c.contents);
        std::vector<std::string> argv = {Tool(), "bridge", dir / c.fileName, dir.path()};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        // The ports the files name have devices, so they reach the records.
        RunOptions opts;
        opts.env.push_back({"APPLY_FOSSIL", "1=/dev/ttyS0,2=/dev/ttyS1"});
        const Result r = RunTool(argv, opts);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string config = ReadFile(dir / ("CONFIG." + c.e.recordName));
        const std::string caller = ReadFile(dir / ("HVDOOR." + c.e.recordName));
        ASSERT_EQ(config.size(), kConfigRecordSize);
        ASSERT_EQ(caller.size(), kCallerRecordSize);
        const Expect& e = c.e;

        EXPECT_EQ(TextAt(config, config_offset::dropFileDir), dir.path());
        EXPECT_EQ(TextAt(config, config_offset::captureDir), dir.path());
        EXPECT_EQ(static_cast<uint8_t>(config[config_offset::fossilPort]), e.port);
        EXPECT_EQ(Int32At(config, config_offset::modemSpeed), e.modemSpeed);
        const std::string lineBytes = {e.lineSettings[0], static_cast<char>(e.lineSettings[1] - '0'),
                                       static_cast<char>(e.lineSettings[2] - '0')};
        EXPECT_EQ(config.substr(config_offset::parity, 3), lineBytes);
        EXPECT_EQ(config.substr(config_offset::barColor, 3), "\x0F\x01\x0C");

        EXPECT_EQ(TextAt(caller, caller_offset::callerName), e.callerName);
        EXPECT_EQ(TextAt(caller, caller_offset::callerDetail), e.callerDetail);
        EXPECT_EQ(TextAt(caller, caller_offset::conferenceAccess), e.conference);
        EXPECT_EQ(static_cast<uint8_t>(caller[caller_offset::securityLevel]), e.security);
        EXPECT_EQ(Int32At(caller, caller_offset::uploadCount), e.uploads);
        EXPECT_EQ(Int32At(caller, caller_offset::downloadCount), e.downloads);
        EXPECT_EQ(RealAt(caller, caller_offset::uploadAmount), e.upAmount);
        EXPECT_EQ(RealAt(caller, caller_offset::downloadAmount), e.downAmount);
        EXPECT_EQ(Int32At(caller, caller_offset::timeAllowed), e.timeAllowed);
        EXPECT_EQ(caller.substr(caller_offset::flagS, 6), std::string("\0\0\x01\0\0\0", 6));
        EXPECT_EQ(TextAt(caller, caller_offset::emulation), e.emulation);
        EXPECT_EQ(caller[caller_offset::localSession], e.local);
        EXPECT_EQ(Int32At(caller, caller_offset::connectBaud), e.baud);
        // Bytes the door does not interpret stay zero, e.g. after the name.
        EXPECT_EQ(caller.substr(1 + e.callerName.size(), 30 - e.callerName.size()),
                  std::string(30 - e.callerName.size(), '\0'));
        EXPECT_EQ(config.substr(0, config_offset::dropFileDir), std::string(config_offset::dropFileDir, '\0'));
    }
}

// Linux BBSes name COM1: even for a caller on a pseudo-terminal. The port
// reaches fossilPort and modemSpeed only when the door's port map gives it a
// device; otherwise the records describe a caller on standard input and
// output (no port, no modem), so the door needs no driver.
TEST(DropFileBridge, NamedPortNeedsADeviceInThePortMap) {
    std::vector<std::string> doorSys = DoorSys52();
    doorSys[0] = "COM2:";
    doorSys[1] = "19200";
    doorSys[4] = "38400";
    const std::string dorInfo = Join(
        {"Zephyr BBS", "Sysop", "Name", "COM1", "19200 BAUD,O,7,2", "0", "PEDRO", "RUIZ", "Madrid", "1", "30", "25"},
        "\r\n");
    struct Case {
        const char* fileName;
        std::string contents;
        std::string portMap;  // APPLY_FOSSIL; empty = unset
        bool setEmpty;        // APPLY_FOSSIL set to ""
        int port;
        int32_t modemSpeed;
    };
    const std::vector<Case> cases = {
        {"DOOR.SYS", Join(doorSys, "\r\n"), "", false, 0, 0},
        {"DOOR.SYS", Join(doorSys, "\r\n"), "", true, 0, 0},
        {"DOOR.SYS", Join(doorSys, "\r\n"), "1=/dev/ttyS0", false, 0, 0},
        {"DOOR.SYS", Join(doorSys, "\r\n"), "1=/dev/ttyS0,2=/dev/ttyUSB0", false, 2, 38400},
        {"DOOR.SYS", Join(doorSys, "\r\n"), "2=", false, 0, 0},
        {"DOOR.SYS", Join(doorSys, "\r\n"), "02=/dev/ttyS1", false, 2, 38400},
        {"DORINFO1.DEF", dorInfo, "", false, 0, 0},
        {"DORINFO1.DEF", dorInfo, "1=/dev/ttyS0", false, 1, 19200},
        {"DORINFO1.DEF", dorInfo, "1=/dev/ttyS0,1=/dev/ttyS1", false, 1, 19200},
        {"DORINFO1.DEF", dorInfo, "9=/dev/ttyS0", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) +
                     " APPLY_FOSSIL=" + (c.portMap.empty() && !c.setEmpty ? "(unset)" : c.portMap));
        TempDir dir;
        WriteFile(dir / c.fileName, c.contents);
        RunOptions opts;
        opts.env.push_back({"APPLY_FOSSIL", c.portMap});
        if (c.setEmpty) opts.emptyEnv.push_back("APPLY_FOSSIL");
        const Result r = RunTool({Tool(), "bridge", dir / c.fileName, dir.path(), "3"}, opts);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string config = ReadFile(dir / "CONFIG.3");
        const std::string caller = ReadFile(dir / "HVDOOR.3");
        EXPECT_EQ(static_cast<uint8_t>(config[config_offset::fossilPort]), c.port);
        EXPECT_EQ(Int32At(config, config_offset::modemSpeed), c.modemSpeed);
        // Either way the caller is remote, at the speed the file gives.
        EXPECT_EQ(caller[caller_offset::localSession], 0);
        EXPECT_EQ(Int32At(caller, caller_offset::connectBaud), 19200);
    }
}

// The DOOR.SYS figures that only feed the status bar's totals take an empty
// line as 0 and round a fraction; an empty locked rate is no locked rate.
// Every other line is as strict as before.
TEST(DropFileBridge, DoorSysTotalsTakeEmptyAndFractionalFigures) {
    struct Case {
        int line;
        std::string text;
        std::string message;  // empty: taken
        size_t offset;        // what to check when taken
        double value;         // a count, an amount or the modem speed
    };
    namespace h = caller_offset;
    const size_t kModem = 10000 + config_offset::modemSpeed;  // in the config record
    const std::vector<Case> cases = {
        {28, "", "", h::uploadCount, 0},
        {28, "17.5", "", h::uploadCount, 18},
        {29, "230.49", "", h::downloadCount, 230},
        {29, "0.5", "", h::downloadCount, 1},
        {48, "1023.5", "", h::uploadAmount, 1024},
        {48, ".5", "", h::uploadAmount, 1},
        {49, "", "", h::downloadAmount, 0},
        {49, "20480.", "", h::downloadAmount, 20480},
        {5, "", "", kModem, 19200},  // no locked rate: the connection speed
        {5, "38400", "", kModem, 38400},
        {28, "-1", "line 28 (uploads): \"-1\" is not a number, 0 or more"},
        {29, "-0.5", "line 29 (downloads): \"-0.5\" is not a number, 0 or more"},
        {48, "1.2.3", "line 48 (kilobytes uploaded): \"1.2.3\" is not a number"},
        {48, "1,5", "line 48 (kilobytes uploaded): \"1,5\" is not a number"},
        {49, ".", "line 49 (kilobytes downloaded): \".\" is not a number"},
        {49, "1e3", "line 49 (kilobytes downloaded): \"1e3\" is not a number"},
        {28, "99999999999999999999.5", "line 28 (uploads): \"99999999999999999999.5\" is not a number"},
        {5, "fast", "line 5 (locked port rate): \"fast\" is not a whole number"},
        {5, "9600.5", "line 5 (locked port rate): \"9600.5\" is not a whole number"},
        {2, "", "line 2 (baud rate): \"\" is not a whole number"},
        {15, "80.5", "line 15 (security level): \"80.5\" is not a whole number"},
        {19, "", "line 19 (minutes left): \"\" is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + " \"" + c.text + "\"");
        std::vector<std::string> lines = DoorSys52();
        lines[0] = "COM1:";
        lines[1] = "19200";
        lines[c.line - 1] = c.text;
        TempDir dir;
        WriteFile(dir / "DOOR.SYS", Join(lines, "\r\n"));
        RunOptions opts;
        opts.env.push_back({"APPLY_FOSSIL", "1=/dev/ttyS0"});
        const Result r = RunTool({Tool(), "bridge", dir / "DOOR.SYS", dir.path()}, opts);
        if (!c.message.empty()) {
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_FALSE(FileExists(dir / "HVDOOR.4"));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string caller = ReadFile(dir / "HVDOOR.4");
        if (c.offset == kModem) {
            EXPECT_EQ(Int32At(ReadFile(dir / "CONFIG.4"), config_offset::modemSpeed), c.value);
        } else if (c.offset == h::uploadAmount || c.offset == h::downloadAmount) {
            EXPECT_EQ(RealAt(caller, c.offset), c.value);
        } else {
            EXPECT_EQ(Int32At(caller, c.offset), c.value);
        }
    }
}

TEST(DropFileBridge, OptionsAndSettingsOverrideTheMapping) {
    TempDir dir;
    WriteFile(dir / "drop.txt", Join(Door32("2", "9600", "BBS", "Ana", "", "1", "10", "1", "1"), "\n"));
    WriteFile(dir / "extra.conf", "flagS=1\nbarColor=3\n");
    const Result r = RunTool({Tool(), "bridge", "--format", "door32", "--no-status-bar", "--bar-color", "14",
                              "--bar-background", "0", "--bar-alert-color", "9", "-f", dir / "extra.conf",
                              dir / "drop.txt", dir.path(), "callerName=Sysop Override", "captureOn=1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string config = ReadFile(dir / "CONFIG.1");
    const std::string caller = ReadFile(dir / "HVDOOR.1");
    EXPECT_EQ(config.substr(config_offset::barColor, 3), std::string("\x03\x00\x09", 3));  // the file beats the option
    EXPECT_EQ(caller[caller_offset::statusBarOn], 0);
    EXPECT_EQ(caller[caller_offset::flagS], 1);
    EXPECT_EQ(caller[caller_offset::captureOn], 1);
    EXPECT_EQ(TextAt(caller, caller_offset::callerName), "Sysop Override");
}

// Sets a file's modification time to `secondsAgo` before a fixed moment.
void Age(const std::string& path, long secondsAgo) {
    const timespec times[2] = {{1700000000 - secondsAgo, 0}, {1700000000 - secondsAgo, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A directory stands for its newest drop file: a stale one left by an
// earlier call must not win over the one the BBS just wrote.
TEST(DropFileBridge, DirectoryStandsForItsNewestDropFile) {
    TempDir dir;
    ASSERT_EQ(system(("mkdir " + (dir / "drop") + " " + (dir / "none") + " " + (dir / "one")).c_str()), 0);
    WriteFile(dir / "drop/dorinfo1.def",
              Join({"B", "S", "N", "COM0", "0 BAUD,N,8,1", "0", "INFO", "", "X", "0", "5", "9"}, "\n"));
    std::vector<std::string> doorSys = DoorSys52();
    doorSys[3] = "2";
    doorSys[35] = "doorsys";
    WriteFile(dir / "drop/DOOR.SYS", Join(doorSys, "\r\n"));
    struct Case {
        const char* label;
        const char* door32Comm;         // 2: DOOR32.SYS names the caller's socket
        long dorinfo, door32, doorsys;  // ages in seconds
        std::string caller;             // whose record is written
        std::string taken, others;
        std::string why = "the newest of 3 drop files in DIR";  // after "took <file>, "
    };
    const std::string two = "which carries the most, of the 2 of 3 drop files in DIR written within 2 s of the newest";
    const std::string all = ", of the 3 drop files in DIR, written within 2 s";
    const std::vector<Case> cases = {
        {"fresh DOOR.SYS, old DOOR32.SYS", "2", 3600, 7200, 5, "doorsys", "DOOR.SYS", "dorinfo1.def, door32.sys"},
        {"fresh DOOR32.SYS", "2", 3600, 5, 7200, "door32", "door32.sys", "dorinfo1.def, DOOR.SYS"},
        {"fresh DORINFO1.DEF", "2", 1, 5, 7200, "INFO", "dorinfo1.def", "door32.sys, DOOR.SYS"},
        // Written within 2 s of each other: a DOOR32.SYS that names the
        // socket, else the format that carries the most.
        {"the same time: the socket's DOOR32.SYS first", "2", 60, 60, 60, "door32", "door32.sys",
         "DOOR.SYS, dorinfo1.def", "which names the caller's socket" + all},
        {"the same time, no socket: DOOR.SYS first", "0", 60, 60, 60, "doorsys", "DOOR.SYS", "dorinfo1.def, door32.sys",
         "which carries the most" + all},
        {"DOOR.SYS a second before DORINFO1.DEF", "0", 1, 7200, 2, "doorsys", "DOOR.SYS", "dorinfo1.def, door32.sys",
         two},
        {"DORINFO1.DEF two seconds after DOOR32.SYS", "0", 1, 3, 7200, "INFO", "dorinfo1.def", "door32.sys, DOOR.SYS",
         two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "drop/door32.sys",
                  Join(Door32(c.door32Comm, "9600", "BBS", "Ana", "door32", "1", "10", "1", "2"), "\n"));
        Age(dir / "drop/dorinfo1.def", c.dorinfo);
        Age(dir / "drop/door32.sys", c.door32);
        Age(dir / "drop/DOOR.SYS", c.doorsys);
        const Result r = RunTool({Tool(), "bridge", dir / "drop/", dir.path(), "2"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(TextAt(ReadFile(dir / "HVDOOR.2"), caller_offset::callerName), c.caller);
        std::string why = c.why;
        why.replace(why.find("DIR"), 3, dir / "drop/");
        EXPECT_EQ(r.err,
                  "applydoor-records: took " + (dir / "drop/" + c.taken) + ", " + why + " (also " + c.others + ")\n");
    }
    // One drop file: taken without a word.
    WriteFile(dir / "one/DOOR32.SYS", Join(Door32("2", "9600", "BBS", "Ana", "single", "1", "10", "1", "2"), "\n"));
    Result r = RunTool({Tool(), "bridge", dir / "one", dir.path()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TextAt(ReadFile(dir / "HVDOOR.2"), caller_offset::callerName), "single");

    r = RunTool({Tool(), "bridge", dir / "none", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find((dir / "none") + ": holds no drop file (DOOR.SYS, DOOR32.SYS, DORINFOn.DEF, CHAIN.TXT"),
              std::string::npos)
        << r.err;
}

// WWIV writes its six drop files for a chain in the same second: the
// directory gives its DOOR.SYS, whose minutes are right, whatever order the
// files were written in within those 2 s.
TEST(DropFileBridge, WwivsSixFilesGiveItsDoorSys) {
    const std::string wwiv = std::string(APPLY_REALDROPS_DIR) + "/wwiv/";
    const char* const files[] = {"chain.txt", "dorinfo1.def", "pcboard.sys", "callinfo.bbs", "door.sys", "door32.sys"};
    for (long doorSysAge : {0L, 1L, 2L}) {
        SCOPED_TRACE(doorSysAge);
        TempDir dir;
        mkdir((dir / "temp").c_str(), 0755);
        for (const char* f : files) {
            WriteFile(dir / "temp/" + f, ReadFile(wwiv + f));
            Age(dir / "temp/" + f, std::string(f) == "door.sys" ? doorSysAge : 0);
        }
        const Result r = RunTool({Tool(), "bridge", dir / "temp", dir.path(), "1"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string caller = ReadFile(dir / "HVDOOR.1");
        EXPECT_EQ(TextAt(caller, caller_offset::callerName), "JUAN CALLER");
        EXPECT_EQ(TextAt(caller, caller_offset::callerDetail), "San Francisco, CA");
        EXPECT_EQ(Int32At(caller, caller_offset::timeAllowed), 8 * 60);
        EXPECT_EQ(r.err.rfind("applydoor-records: took " + (dir / "temp/door.sys") +
                                  ", which carries the most, of the 6 drop files in " + (dir / "temp/") +
                                  ", written within 2 s (also ",
                              0),
                  0u)
            << r.err;
    }
}

// Nodes that share a directory each have their DORINFOn.DEF: given the
// node, the directory gives that node's, however new the others are; a
// DORINFO1.DEF alone is any node's, as many BBSes write it.
TEST(DropFileBridge, DirectoryGivesTheNodesOwnDorInfo) {
    TempDir dir;
    mkdir((dir / "nodes").c_str(), 0755);
    for (const char* n : {"1", "2", "3"}) {
        const std::string file = dir / "nodes/DORINFO" + n + ".DEF";
        WriteFile(file,
                  Join({"B", "S", "", "COM0", "0 BAUD", "0", std::string("NODE") + n, "", "X", "1", "5", "9"}, "\r\n"));
        Age(file, n[0] == '2' ? 600 : 0);
    }
    Result r = RunTool({Tool(), "bridge", dir / "nodes", dir.path(), "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(TextAt(ReadFile(dir / "HVDOOR.2"), caller_offset::callerName), "NODE2");
    EXPECT_EQ(r.err, "");  // the one file of node 2: taken without a word
    // Without a node the newest is taken, as for any drop file.
    r = RunTool({Tool(), "bridge", dir / "nodes", dir.path()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("took " + (dir / "nodes/DORINFO1.DEF")), std::string::npos) << r.err;
    unlink((dir / "nodes/DORINFO2.DEF").c_str());
    r = RunTool({Tool(), "bridge", dir / "nodes", dir.path(), "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(TextAt(ReadFile(dir / "HVDOOR.2"), caller_offset::callerName), "NODE1");
}

TEST(DropFileBridge, MalformedFilesNameFileAndLine) {
    struct Case {
        std::string fileName;
        std::string contents;
        std::string message;  // after "<path> "
    };
    std::vector<std::string> d32 = Door32("2", "38400", "BBS", "Ana", "ana", "50", "45", "1", "3");
    auto with = [](std::vector<std::string> l, size_t line, const std::string& text) {
        l[line - 1] = text;
        return l;
    };
    auto cut = [](std::vector<std::string> l, size_t n) {
        l.resize(n);
        return l;
    };
    const std::vector<Case> cases = {
        {"DOOR32.SYS", Join(cut(d32, 10), "\r\n"), "line 11 (node number) is missing: the file has 10 lines"},
        {"DOOR32.SYS", "", "line 1 (comm type) is missing: the file has 0 lines"},
        {"DOOR32.SYS", Join(with(d32, 8, "high"), "\r\n"), "line 8 (security level): \"high\" is not a whole number"},
        {"DOOR32.SYS", Join(with(d32, 1, "7"), "\n"), "line 1 (comm type): \"7\" is not 0 (local), 1 (serial) or 2"},
        {"DOOR32.SYS", Join(with(d32, 9, "4 5"), "\n"), "line 9 (minutes left): \"4 5\" is not a whole number"},
        {"DOOR32.SYS", Join(with(d32, 3, "-1"), "\n"), "line 3 (baud rate): \"-1\" is not a whole number, 0 or more"},
        // A line of junk is quoted only in part.
        {"DOOR32.SYS", Join(with(d32, 8, std::string(5000, 'x')), "\n"),
         "line 8 (security level): \"" + std::string(60, 'x') + "...\" is not a whole number"},
        {"DOOR.SYS", Join(with(DoorSys52(), 1, "LPT1:"), "\r\n"), "line 1 (serial port): \"LPT1:\" is not a port"},
        {"DOOR.SYS", Join(cut(DoorSys52(), 19), "\r\n"), "line 20 (graphics mode) is missing: the file has 19 lines"},
        {"DOOR.SYS", Join(with(DoorSys52(), 20, "XX"), "\r\n"), "line 20 (graphics mode): \"XX\" is not GR, NG or 7E"},
        {"DOOR.SYS", Join(with(DoorSys52(), 3, "9"), "\r\n"), "line 3 (data bits): \"9\" is not 7 or 8"},
        {"DOOR.SYS", Join(with(DoorSys52(), 28, "many"), "\r\n"),
         "line 28 (uploads): \"many\" is not a number, 0 or more"},
        {"DORINFO1.DEF", Join({"B", "S", "N", "COM1", "fast"}, "\r\n"), "line 5 (baud rate): \"fast\" is not"},
        {"DORINFO1.DEF", Join({"B", "S", "N", "COM1", "2400 BAUD,X,8,1", "0", "A", "B", "C", "1", "5", "9"}, "\n"),
         "line 5 (baud rate): \"2400 BAUD,X,8,1\" is not a speed such as"},
        {"DORINFO1.DEF", Join({"B", "S", "N", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "C", "1", "5"}, "\n"),
         "line 12 (minutes left) is missing: the file has 11 lines"},
        {"DOOR32.SYS", Join(with(d32, 11, "0"), "\n"), "names no node from 1 to 255; give NODE"},
        {"DROPFILE.TXT", "whatever\n", ": cannot tell the drop file's format from its name; use --format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName + " " + c.message);
        TempDir dir;
        WriteFile(dir / c.fileName, c.contents);
        const Result r = RunTool({Tool(), "bridge", dir / c.fileName, dir.path()});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("applydoor-records: " + (dir / c.fileName), 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 400u);
        EXPECT_FALSE(FileExists(dir / "CONFIG.3"));
        EXPECT_FALSE(FileExists(dir / "HVDOOR.3"));
    }
}

TEST(DropFileBridge, RefusesWhatTheDoorCouldNotUse) {
    TempDir dir;
    WriteFile(dir / "DOOR32.SYS", Join(Door32("2", "9600", "BBS", "Ana", "", "1", "10", "1", "100"), "\n"));
    // HVDOOR.100 after a directory of 69 characters makes an 81-character name.
    std::string longDir = dir.path() + "/";
    longDir += std::string(69 - longDir.size(), 'd');
    ASSERT_EQ(system(("mkdir -p " + longDir).c_str()), 0);
    Result r = RunTool({Tool(), "bridge", dir / "DOOR32.SYS", longDir});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("dropFileDir " + longDir + ": 69 characters long; with node 100 the door can use at most 68"),
              std::string::npos)
        << r.err;
    // The capture file name is two characters longer: only checked when used.
    const std::string dir67 = longDir.substr(0, 67);
    ASSERT_EQ(system(("mkdir -p " + dir67).c_str()), 0);
    r = RunTool({Tool(), "bridge", dir / "DOOR32.SYS", dir67});
    EXPECT_EQ(r.code, 0) << r.err;
    r = RunTool({Tool(), "bridge", dir / "DOOR32.SYS", dir67, "captureOn=1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("captureDir " + dir67 + ": 67 characters long; with node 100 the door can use at most 66"),
              std::string::npos)
        << r.err;

    r = RunTool({Tool(), "bridge", dir / "DOOR32.SYS", dir / "missing"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(dir / "missing" + ": not a directory"), std::string::npos) << r.err;
    r = RunTool({Tool(), "bridge", dir / "NOPE.SYS", dir.path(), "--format", "doorsys"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot read " + (dir / "NOPE.SYS")), std::string::npos) << r.err;
    // --format names any format the reader knows, for a file named otherwise.
    WriteFile(dir / "tribbs.node7", "1\nRosa\nx\n70\nN\nY\n44\n555\nPorto\n01/01/70\n7\n");
    r = RunTool({Tool(), "bridge", dir / "tribbs.node7", dir.path(), "--format", "tribbs"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(TextAt(ReadFile(dir / "HVDOOR.7"), caller_offset::callerDetail), "Porto");
    r = RunTool({Tool(), "bridge", dir / "tribbs.node7", dir.path(), "--format", "tribbs.sys"});
    EXPECT_EQ(r.code, 2);
}

namespace {

std::vector<std::string> Entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A write cut short (here by the file-size limit, as a full disk would)
// leaves the previous records whole, or none at all.
TEST(DropFileBridge, InterruptedWriteLeavesNoHalfRecord) {
    TempDir dir;
    WriteFile(dir / "DOOR32.SYS", Join(Door32("2", "9600", "BBS", "New Caller", "", "1", "10", "1", "1"), "\n"));
    const std::string oldConfig(kConfigRecordSize, 'C'), oldCaller(kCallerRecordSize, 'H');

    struct Case {
        bool ignoreSignal;
        int code;
    };
    for (const Case c : {Case{false, 128 + SIGXFSZ}, Case{true, 3}}) {
        SCOPED_TRACE(c.ignoreSignal ? "write fails" : "killed mid-write");
        WriteFile(dir / "CONFIG.1", oldConfig);
        WriteFile(dir / "HVDOOR.1", oldCaller);
        RunOptions opts;
        opts.fileSizeLimit = 4096;
        opts.ignoreSigxfsz = c.ignoreSignal;
        const Result r = RunTool({Tool(), "bridge", dir / "DOOR32.SYS", dir.path()}, opts);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(ReadFile(dir / "CONFIG.1"), oldConfig);
        EXPECT_EQ(ReadFile(dir / "HVDOOR.1"), oldCaller);
        if (c.ignoreSignal) {
            EXPECT_NE(r.err.find("cannot write " + (dir / "CONFIG.1")), std::string::npos) << r.err;
            // Nothing is left behind under a temporary name either.
            EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"CONFIG.1", "DOOR32.SYS", "HVDOOR.1"}));
        }
    }
    // The pair goes in together: when the caller record cannot be made, the
    // configuration record is not replaced either.
    WriteFile(dir / "CONFIG.1", oldConfig);
    const Result pair = RunTool({Tool(), "write", "--caller-dir", dir / "missing", dir.path(), "1", "callerName=X"});
    EXPECT_EQ(pair.code, 3);
    EXPECT_NE(pair.err.find("cannot create a file in " + (dir / "missing")), std::string::npos) << pair.err;
    EXPECT_EQ(ReadFile(dir / "CONFIG.1"), oldConfig);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"CONFIG.1", "DOOR32.SYS", "HVDOOR.1"}));

    RunOptions opts;
    opts.ignoreSigxfsz = true;
    // Without old records, a failed write leaves none.
    TempDir fresh;
    WriteFile(fresh / "DOOR32.SYS", ReadFile(dir / "DOOR32.SYS"));
    opts.fileSizeLimit = 4096;
    const Result f = RunTool({Tool(), "bridge", fresh / "DOOR32.SYS", fresh.path()}, opts);
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(Entries(fresh.path()), (std::vector<std::string>{"DOOR32.SYS"}));
}

// The help of the bridge and of the launcher names every drop file they
// read, and the bridge's every --format name, each of which it takes.
TEST(DropFileBridge, HelpNamesEveryFormatItReads) {
    const struct {
        const char* file;
        const char* option;
    } formats[] = {
        {"DOOR.SYS", "doorsys"},      {"DOOR32.SYS", "door32"},    {"DORINFOn.DEF", "dorinfo"},
        {"CHAIN.TXT", "chain"},       {"PCBOARD.SYS", "pcboard"},  {"CALLINFO.BBS", "callinfo"},
        {"SFDOORS.DAT", "sfdoors"},   {"DOORFILE.SR", "doorfile"}, {"TRIBBS.SYS", "tribbs"},
        {"EXITINFO.BBS", "exitinfo"},
    };
    const Result records = RunTool({Tool(), "--help"});
    const Result launcher = RunTool({Launcher(), "--help"});
    ASSERT_EQ(records.code, 0) << records.err;
    ASSERT_EQ(launcher.code, 0) << launcher.err;
    const size_t bridgeAt = records.out.find("\nbridge: ");
    ASSERT_NE(bridgeAt, std::string::npos) << records.out;
    const std::string bridge = records.out.substr(bridgeAt, records.out.find("\nrun: ") - bridgeAt);
    // Words broken over a line end and its indent count as one.
    const auto joined = [](std::string text) {
        for (size_t at; (at = text.find('\n')) != std::string::npos;) {
            const size_t next = text.find_first_not_of(' ', at + 1);
            text.replace(at, (next == std::string::npos ? text.size() : next) - at, " ");
        }
        return text;
    };
    const std::string bridgeText = joined(bridge), launcherText = joined(launcher.out);
    TempDir dir;
    WriteFile(dir / "DROP", "");
    for (const auto& f : formats) {
        SCOPED_TRACE(f.file);
        EXPECT_NE(bridgeText.find(f.file), std::string::npos) << bridge;
        EXPECT_NE(launcherText.find(f.file), std::string::npos) << launcher.out;
        EXPECT_NE(bridgeText.find(std::string(" ") + f.option), std::string::npos) << bridge;
        // Taken: the empty file is refused as that format, not the option.
        const Result r = RunTool({Tool(), "bridge", "--format", f.option, dir / "DROP", dir / "out", "1"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err.find("--format"), std::string::npos) << r.err;
    }
}
