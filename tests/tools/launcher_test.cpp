// applydoor-run with a stand-in door that reports what it was given: the
// records in the node directory, "SYSTEM", the working directory, the
// arguments, the environment and its parent (the launcher execs the door).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/records.h"
#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const char kDoor32[] = "2\r\n7\r\n57600\r\nTest BBS\r\n1\r\nAna Perez\r\nanita\r\n20\r\n30\r\n1\r\n4\r\n";

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "data").c_str(), 0755);
        WriteFile(dir / "door32.sys", kDoor32);
        WriteFile(dir / "fakedoor",
                  "#!/bin/sh\n"
                  "{ echo \"$PPID\"; echo \"$#:$1\"; echo \"$SYSTEM\"; pwd; echo \"${APPLY_SCREEN-unset}\"; "
                  "echo \"${APPLY_CHARSET-unset}\"; }"
                  " > \"$REPORT\"\n"
                  "exit 42\n");
        chmod((dir / "fakedoor").c_str(), 0755);
    }

    void Conf(const std::string& extra) {
        WriteFile(dir / "data/applydoor.conf", "door=" + (dir / "fakedoor") + "\n" + extra);
    }

    Result Launch(std::vector<std::string> args, RunOptions opts = {}) {
        std::vector<std::string> argv = {Launcher()};
        argv.insert(argv.end(), args.begin(), args.end());
        opts.env.push_back({"REPORT", dir / "report"});
        opts.env.push_back({"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"});
        return RunTool(argv, opts);
    }

    std::vector<std::string> ReportLines() {
        std::vector<std::string> lines;
        std::string text = ReadFile(dir / "report");
        size_t pos;
        while ((pos = text.find('\n')) != std::string::npos) {
            lines.push_back(text.substr(0, pos));
            text.erase(0, pos + 1);
        }
        return lines;
    }

    TempDir dir;
};

}  // namespace

TEST_F(LauncherRun, WritesRecordsSetsSystemAndBecomesTheDoor) {
    Conf("# defaults otherwise\nAPPLY_SCREEN=80x25\n");
    RunOptions utf8Locale;
    utf8Locale.env = {{"LANG", "C.UTF-8"}, {"APPLY_CHARSET", ""}};
    const Result r = Launch({dir / "door32.sys"}, utf8Locale);
    ASSERT_EQ(r.code, 42) << r.err;  // the door's own exit code
    const std::vector<std::string> rep = ReportLines();
    ASSERT_EQ(rep.size(), 6u);
    EXPECT_EQ(rep[0], std::to_string(getpid())) << "the door is not the launcher's own process";
    EXPECT_EQ(rep[1], "1:4");  // one argument: the node from the drop file
    EXPECT_EQ(rep[2], dir / "data/node4");
    EXPECT_EQ(rep[3], dir / "data");
    EXPECT_EQ(rep[4], "80x25");
    EXPECT_EQ(rep[5], "auto:cp437");  // asked; a BBS caller's charset when unanswered, whatever the locale
    const std::string caller = ReadFile(dir / "data/node4/HVDOOR.4");
    EXPECT_EQ(TextAt(caller, caller_offset::callerName), "anita");
    EXPECT_EQ(caller[caller_offset::statusBarOn], 1);
    const std::string config = ReadFile(dir / "data/node4/CONFIG.4");
    EXPECT_EQ(TextAt(config, config_offset::dropFileDir), dir / "data/node4");
}

TEST_F(LauncherRun, ConfigurationChoosesDirectoriesAndRecordSettings) {
    mkdir((dir / "apps").c_str(), 0755);
    Conf("dataDir=../apps\nnodeDir=nodes/n%n\nstatusBarOn=0\nbarColor=14\nAPPLY_SCREEN=80x50\nAPPLY_CHARSET=utf8\n");
    RunOptions opts;
    opts.env.push_back({"APPLY_SCREEN", "132x43"});  // the BBS's own setting wins
    Result r = Launch({dir / "door32.sys", "7"}, opts);
    ASSERT_EQ(r.code, 42) << r.err;
    std::vector<std::string> rep = ReportLines();
    ASSERT_EQ(rep.size(), 6u);
    EXPECT_EQ(rep[1], "1:7");
    EXPECT_EQ(rep[2], dir / "data/nodes/n7");
    EXPECT_EQ(rep[3], dir / "apps");
    EXPECT_EQ(rep[4], "132x43");
    EXPECT_EQ(rep[5], "utf8");
    const std::string caller = ReadFile(dir / "data/nodes/n7/HVDOOR.7");
    EXPECT_EQ(caller[caller_offset::statusBarOn], 0);
    EXPECT_EQ(ReadFile(dir / "data/nodes/n7/CONFIG.7")[config_offset::barColor], 14);

    // A second call reuses the node directory and replaces the records.
    WriteFile(dir / "door32.sys", std::string(kDoor32).replace(std::string(kDoor32).find("anita"), 5, "other"));
    r = Launch({dir / "door32.sys", "7"});
    ASSERT_EQ(r.code, 42) << r.err;
    EXPECT_EQ(TextAt(ReadFile(dir / "data/nodes/n7/HVDOOR.7"), caller_offset::callerName), "other");
}

// A key given twice in the configuration takes its last value, for the
// door's APPLY_* settings as for the record settings and the directories.
TEST_F(LauncherRun, AKeyGivenTwiceTakesItsLastValue) {
    mkdir((dir / "first").c_str(), 0755);
    Conf(
        "APPLY_SCREEN=80x25\nbarColor=14\nAPPLY_CHARSET=cp437\nnodeDir=first%n\n"
        "APPLY_SCREEN=80x43\nBARCOLOR=12\nAPPLY_CHARSET=utf8\nnodeDir=last%n\n");
    RunOptions opts;
    opts.env = {{"APPLY_SCREEN", ""}, {"APPLY_CHARSET", ""}};
    const Result r = Launch({dir / "door32.sys"}, opts);
    ASSERT_EQ(r.code, 42) << r.err;
    const std::vector<std::string> rep = ReportLines();
    ASSERT_EQ(rep.size(), 6u);
    EXPECT_EQ(rep[2], dir / "data/last4");
    EXPECT_EQ(rep[4], "80x43");
    EXPECT_EQ(rep[5], "utf8");
    EXPECT_EQ(ReadFile(dir / "data/last4/CONFIG.4")[config_offset::barColor], 12);
}

TEST_F(LauncherRun, FailuresBeforeTheDoorStarts) {
    struct Case {
        std::string conf;
        std::vector<std::string> args;  // after the launcher
        int code;
        std::string message;
    };
    const std::string longNode = "/" + std::string(70, 'n');
    const std::vector<Case> cases = {
        {"dataDir=/nonexistent/apply\n",
         {"DROP"},
         1,
         "data directory /nonexistent/apply: does not exist; make it, writable by the BBS's user, or name "
         "another with dataDir= in a configuration file outside it, given with -c FILE or APPLY_RUN_CONFIG "
         "(this run's is " +
             (dir / "data/applydoor.conf") + ")"},
        {"dataDir=applydoor.conf\n", {"DROP"}, 1, (dir / "data/applydoor.conf") + ": not a directory"},
        {"colour=blue\n", {"DROP"}, 1, "applydoor.conf line 2: unknown setting colour"},
        {"door=/nonexistent/applydoor\n", {"DROP"}, 1, "cannot run /nonexistent/applydoor"},
        {"nodeDir=" + dir.path() + longNode + "\n", {"DROP"}, 1, "the door can use at most"},
        {"", {"DROP", "0"}, 2, "NODE 0: must be a number from 1 to 255 (see --help)\n"},
        {"", {}, 2, "command line: expected DROPFILE [NODE] (see --help)\n"},
        {"", {"--colour"}, 2, "--colour: unknown option (see --help)\n"},
        {"", {dir / "missing/DOOR32.SYS"}, 1, "cannot read " + (dir / "missing/DOOR32.SYS")},
        {"", {dir / "nothere"}, 1, "cannot read " + (dir / "nothere") + ": No such file"},
        // The launcher has no --format: the sysop is told the names it knows.
        {"",
         {dir / "dropfile.txt"},
         1,
         (dir / "dropfile.txt") + ": cannot tell the drop file's format from its name; name it DOOR.SYS, DOOR32.SYS, "
                                  "DORINFOn.DEF, CHAIN.TXT, PCBOARD.SYS, CALLINFO.BBS, SFDOORS.DAT, DOORFILE.SR, "
                                  "TRIBBS.SYS or EXITINFO.BBS (any case)"},
        // Files a BBS writes beside its drop files are named for what they are.
        {"", {dir / "users.sys"}, 1, (dir / "users.sys") + ": USERS.SYS goes with PCBOARD.SYS: give the PCBOARD.SYS"},
        {"", {dir / "XTRN.DAT"}, 1, (dir / "XTRN.DAT") + ": XTRN.DAT is Synchronet's own format"},
    };
    for (const char* name : {"dropfile.txt", "users.sys", "XTRN.DAT"}) WriteFile(dir / name, kDoor32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Conf(c.conf);
        unlink((dir / "report").c_str());
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "DROP" ? dir / "door32.sys" : a);
        const Result r = Launch(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err.rfind("applydoor-run: ", 0), 0u) << r.err;  // the launcher names itself
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Each message one line: the program, what, why.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(std::regex_match(line, std::regex("applydoor-run: [^ ].*?: [^ ].*"))) << line;
        EXPECT_FALSE(FileExists(dir / "report"));
    }
    // A configuration named explicitly must exist; the default may be absent.
    RunOptions opts;
    opts.env.push_back({"APPLY_RUN_CONFIG", dir / "nowhere.conf"});
    const Result r = RunTool({Launcher(), dir / "door32.sys"}, opts);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot read " + (dir / "nowhere.conf")), std::string::npos) << r.err;
}

// A file-size limit too small for the records: the launcher says so and
// exits 3, as for any failed write, instead of being ended by SIGXFSZ (a
// BBS starts doors with the signal's default disposition); a run log that
// has reached the limit is said so too.
TEST_F(LauncherRun, FileSizeLimitIsAFailedWrite) {
    Conf("");
    for (const bool logFull : {false, true}) {
        SCOPED_TRACE(logFull ? "log at the limit" : "fresh log");
        WriteFile(dir / "data/applydoor-run.log", logFull ? std::string(4096, 'x') : "");
        RunOptions opts;
        opts.fileSizeLimit = 4096;
        const Result r = Launch({dir / "door32.sys"}, opts);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("applydoor-run: cannot write " + (dir / "data/node4/CONFIG.4")), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("cannot write the log") != std::string::npos, logFull) << r.err;
        EXPECT_FALSE(FileExists(dir / "data/node4/CONFIG.4"));
        EXPECT_FALSE(FileExists(dir / "report"));  // the door was not started
    }
}

// A relative configuration path with a relative door: both are taken against
// the directory the launcher was started in, though it changes directory
// before it starts the door.
TEST_F(LauncherRun, RelativeConfigurationAndDoorPaths) {
    WriteFile(dir / "data/applydoor.conf", "door=../fakedoor\n");
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env.push_back({"REPORT", dir / "report"});
    const Result r = RunTool({Launcher(), "-c", "data/applydoor.conf", "door32.sys"}, opts);
    EXPECT_EQ(r.code, 42) << r.err;
    ASSERT_TRUE(FileExists(dir / "report")) << r.err;
    const std::vector<std::string> lines = ReportLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], dir / "data/node4");  // SYSTEM: the node's records
    EXPECT_EQ(lines[3], dir / "data");        // the door runs in the data directory
}

TEST_F(LauncherRun, HelpPrintsTheUsage) {
    Conf("");
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Result r = Launch({option});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.rfind("Usage: applydoor-run [-c CONF] [--socket | --connect HOST:PORT [--telnet]] DROPFILE "
                              "[NODE]\n",
                              0),
                  0u)
            << r.out;
        for (const char* option : {"-c CONF", "--socket", "--connect HOST:PORT", "--telnet", "-h, --help"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(FileExists(dir / "report"));
    }
}

// A COM port in the drop file needs a device in the port map the door will
// have: the configuration's APPLY_FOSSIL, unless the BBS's environment sets
// its own (an empty one included).
TEST_F(LauncherRun, ComPortNeedsThePortMapTheDoorWillHave) {
    std::string doorSys;
    for (const char* line : {"COM1:",   "38400", "8", "3", "",   "Y", "Y", "Y", "Y",  "ANA",
                             "Sevilla", "",      "",  "",  "20", "",  "",  "",  "30", "GR"})
        doorSys += std::string(line) + "\r\n";
    WriteFile(dir / "DOOR.SYS", doorSys);
    struct Case {
        const char* label;
        std::string conf;
        std::vector<std::pair<std::string, std::string>> env;
        bool emptyEnv;
        int port;
        int32_t modemSpeed;
    };
    const std::vector<Case> cases = {
        {"no map", "", {}, false, 0, 0},
        {"configuration maps COM1", "APPLY_FOSSIL=1=/dev/ttyS0\n", {}, false, 1, 38400},
        {"configuration maps COM2", "APPLY_FOSSIL=2=/dev/ttyS1\n", {}, false, 0, 0},
        {"environment maps COM1", "", {{"APPLY_FOSSIL", "1=/dev/ttyS0"}}, false, 1, 38400},
        {"environment's map wins", "APPLY_FOSSIL=1=/dev/ttyS0\n", {{"APPLY_FOSSIL", "2=/dev/ttyS0"}}, false, 0, 0},
        {"environment's empty map wins", "APPLY_FOSSIL=1=/dev/ttyS0\n", {}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Conf(c.conf);
        RunOptions opts;
        opts.env = c.env;
        if (c.emptyEnv) opts.emptyEnv.push_back("APPLY_FOSSIL");
        const Result r = Launch({dir / "DOOR.SYS"}, opts);
        ASSERT_EQ(r.code, 42) << r.err;
        const std::string config = ReadFile(dir / "data/node3/CONFIG.3");
        EXPECT_EQ(static_cast<uint8_t>(config[config_offset::fossilPort]), c.port);
        EXPECT_EQ(Int32At(config, config_offset::modemSpeed), c.modemSpeed);
    }
}

// Given the node directory, the launcher takes its newest drop file and says
// which: in the trace when the node is traced, else on stderr.
TEST_F(LauncherRun, DirectoryGivesItsNewestDropFileAndSaysWhich) {
    mkdir((dir / "node").c_str(), 0755);
    WriteFile(dir / "node/DOOR32.SYS", kDoor32);
    std::string doorSys;
    for (const char* line : {"COM0:",   "0", "8", "4", "0",  "Y", "Y", "Y", "Y",  "FRESH CALLER",
                             "Sevilla", "",  "",  "",  "20", "",  "",  "",  "30", "GR"})
        doorSys += std::string(line) + "\r\n";
    WriteFile(dir / "node/DOOR.SYS", doorSys);
    const timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "node/DOOR32.SYS").c_str(), old, 0), 0);
    const std::string said =
        "took " + (dir / "node/DOOR.SYS") + ", the newest of 2 drop files in " + (dir / "node/") + " (also DOOR32.SYS)";

    Conf("");
    Result r = Launch({dir / "node"});
    ASSERT_EQ(r.code, 42) << r.err;
    EXPECT_EQ(TextAt(ReadFile(dir / "data/node4/HVDOOR.4"), caller_offset::callerName), "FRESH CALLER");
    EXPECT_EQ(r.err, "applydoor-run: " + said + "\n");

    Conf("APPLY_TRACE=" + (dir / "node4.trace") + "\n");
    r = Launch({dir / "node"});
    ASSERT_EQ(r.code, 42) << r.err;
    EXPECT_EQ(r.err, "");
    // A note line, "HH:MM:SS.mmm # ", as the door writes its own notes.
    const std::string trace = ReadFile(dir / "node4.trace");
    const size_t at = trace.find("applydoor-run: " + said + "\n");
    ASSERT_NE(at, std::string::npos) << trace;
    ASSERT_GE(at, 15u) << trace;
    EXPECT_EQ(trace.substr(at - 3, 3), " # ") << trace;
    EXPECT_TRUE(at == 15 || trace[at - 16] == '\n') << trace;
}
