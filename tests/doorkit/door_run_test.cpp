// applydoor run for real, on a test BBS in a temporary directory, inside
// tmux (which renders the screen) or on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "records_fixture.h"
#include "tests/support/session.h"

using namespace doorkit_test;
using namespace testsupport;

namespace {

const std::string kBlock = "\xE2\x96\xA0";  // CP437 FEh as the terminal shows it
const std::string kBanner = "Halvorix DoorKit (Fossil) v1.1 BETA by VANTREL/ZEPHiRANT 1994.";
const std::string kRule(77, '-');
const std::string kInvalidNode = kBlock + " Invalid Node Number!";

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string RTrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

size_t Glyphs(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Pad(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// The screen rows as tmux renders them, trailing blanks dropped.
std::vector<std::string> Lines(TmuxSession& t) {
    std::vector<std::string> lines;
    for (const std::string& l : t.ScreenLines()) lines.push_back(RTrim(l));
    return lines;
}

// Everything on screen from row `from` (0-based) on, each row filled out to
// 80 columns and joined: a message that wraps at column 80 reads as one text
// again. Trailing blanks of the whole are dropped.
std::string Joined(const std::vector<std::string>& lines, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        out += lines[i];
        for (size_t n = Glyphs(lines[i]); n < 80; ++n) out += ' ';
    }
    return RTrim(out);
}

// Sets (or, with an empty value, removes) one variable of the session,
// replacing an earlier setting of it.
void SetEnv(SessionOptions& o, const std::string& name, const std::string& value) {
    std::erase_if(o.env, [&](const auto& e) { return e.first == name; });
    if (value.empty()) o.env.insert(o.env.begin(), {name, ""});
    else o.env.push_back({name, value});
}

class DoorRun : public ::testing::Test {
protected:
    void SetUp() override {
        config.Text(174, dir.path()).Text(723, dir.path()).Byte(857, 1).Byte(862, 'N').Byte(863, 8).Byte(864, 1);
        config.Byte(1546, 15).Byte(1547, 1).Byte(1548, 14);
        caller.Text(0, "Juan Perez").Text(31, "Buenos Aires").Text(202, "zvk").Byte(214, 10);
        caller.Long(368, 3600).Byte(754, 1).Byte(756, 1).Text(761, "ANS").Byte(765, 1).Long(1114, 38400);
    }

    void WriteRecords(int node) {
        WriteFile(dir / ("CONFIG." + std::to_string(node)), config.bytes());
        WriteFile(dir / ("HVDOOR." + std::to_string(node)), caller.bytes());
    }

    SessionOptions Options(std::vector<std::string> args, std::string system = "") const {
        SessionOptions o;
        o.argv = {BuildDir() + "/applydoor"};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        SetEnv(o, "APPLY_FOSSIL", "");
        SetEnv(o, "APPLY_TRACE", "");
        SetEnv(o, "APPLY_CHARSET", "utf8");  // tmux renders UTF-8, whatever the locale
        SetEnv(o, "SYSTEM", system.empty() ? dir.path() : system);
        o.cwd = dir.path();
        return o;
    }

    // A shell stays behind the door and writes "[exit N]" right after the
    // door's last output (without a line end, which could scroll the
    // screen): the exit code and the final screen are then read together,
    // however quickly the door ends.
    static SessionOptions Kept(SessionOptions o) {
        std::vector<std::string> argv = {"sh", "-c", "\"$@\"; printf \"[exit %d]\" $?; exec sleep 60", "sh"};
        argv.insert(argv.end(), o.argv.begin(), o.argv.end());
        o.argv = argv;
        return o;
    }
    // The screen once the door has ended, without the marker; -1 for a door
    // still running after ten seconds.
    static std::vector<std::string> FinalLines(TmuxSession& t, int& status) {
        status = -1;
        if (!t.WaitForScreen("[exit ", 10000)) return Lines(t);
        std::vector<std::string> lines = Lines(t);
        for (std::string& l : lines) {
            const size_t at = l.find("[exit ");
            if (at == std::string::npos) continue;
            status = atoi(l.c_str() + at + 6);
            l = RTrim(l.substr(0, at));
        }
        return lines;
    }
    // Runs to the end (a start-up refusal or an error stop).
    std::vector<std::string> RunToEnd(const SessionOptions& o, int& status) {
        TmuxSession t(Kept(o));
        return FinalLines(t, status);
    }

    void ExpectFatal(const SessionOptions& o, const std::string& message) {
        int status = -2;
        const std::vector<std::string> lines = RunToEnd(o, status);
        EXPECT_EQ(status, 0);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], kBanner);
        EXPECT_EQ(lines[1], kRule);
        EXPECT_EQ(Joined(lines, 2), message);
    }

    TempDir dir;
    RecordImage config = ConfigImage();
    RecordImage caller = CallerImage();
};

TEST_F(DoorRun, NoArgumentShowsUsage) {
    WriteRecords(1);
    ExpectFatal(Options({}), "Usage  : DOORNAME <Node Number>");
}

TEST_F(DoorRun, NodeArguments) {
    const struct {
        std::vector<std::string> args;
        int node;  // 0: refused
    } cases[] = {
        {{"0"}, 0},     {{"-1"}, 0},     {{"256"}, 0}, {{"257"}, 0},  {{"65537"}, 0},
        {{"7x"}, 0},    {{"$"}, 0},      {{"+"}, 0},   {{"1.0"}, 0},  {{std::string(80, '0') + "1"}, 0},
        {{"-0"}, 0},    {{"+7"}, 7},     {{"007"}, 7}, {{"$7"}, 7},   {{"$ff"}, 255},
        {{"255"}, 255}, {{"3", "9"}, 3}, {{"3 9"}, 3}, {{"$0Fz"}, 0}, {{std::string(79, '0') + "1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("argument '" + c.args[0] + "'" + (c.args.size() > 1 ? " + more" : ""));
        for (int n : {1, 3, 7, 255}) {
            unlink((dir / ("CONFIG." + std::to_string(n))).c_str());
            unlink((dir / ("HVDOOR." + std::to_string(n))).c_str());
        }
        if (c.node == 0) {
            WriteRecords(1);
            ExpectFatal(Options(c.args), kInvalidNode);
            continue;
        }
        // Only that node's records exist: any other node would stop with
        // "File Not Found".
        WriteRecords(c.node);
        TmuxSession t(Options(c.args));
        EXPECT_TRUE(t.WaitForScreen("Handle:")) << t.Screen();
        EXPECT_EQ(Lines(t).at(0).substr(0, 10), "Juan Perez");
    }
}

TEST_F(DoorRun, SystemUnsetOrEmpty) {
    WriteRecords(1);
    const std::string message = kBlock + " You Must have enviroment SYSTEM set to point to your bbs path!" +
                                std::string(80 - 64, ' ') + kBlock + " Example: SET SYSTEM=C:\\BBS\\";
    SessionOptions unset = Options({"1"});
    SetEnv(unset, "SYSTEM", "");  // removed from the environment
    ExpectFatal(unset, message);

    SessionOptions empty = Options({});
    empty.argv = {"env", "SYSTEM=", BuildDir() + "/applydoor", "1"};
    ExpectFatal(empty, message);

    // The name is matched in upper case only.
    SessionOptions lower = Options({});
    lower.argv = {"env", "-u", "SYSTEM", "system=" + dir.path(), BuildDir() + "/applydoor", "1"};
    ExpectFatal(lower, message);
}

TEST_F(DoorRun, ConfigNotFoundShowsTheDirectoryUpperCased) {
    const std::string missing = dir / "no/such";
    ExpectFatal(Options({"4"}, missing), kBlock + " File Not Found: " + Upper(missing) + "\\\\CONFIG.4");
    // A trailing backslash is kept, and the name gets its second one.
    ExpectFatal(Options({"4"}, missing + "\\"), kBlock + " File Not Found: " + Upper(missing) + "\\\\CONFIG.4");
}

TEST_F(DoorRun, SystemWithOrWithoutBackslashFindsTheRecords) {
    WriteRecords(1);
    for (const std::string& system : {dir.path(), dir.path() + "\\", dir.path() + "/"}) {
        TmuxSession t(Options({"1"}, system));
        EXPECT_TRUE(t.WaitForScreen("Handle:")) << system << "\n" << t.Screen();
    }
}

TEST_F(DoorRun, SystemCutTo80KeepsNoBackslash) {
    // A directory whose path is exactly 80 characters; SYSTEM runs past it.
    std::string deep = dir.path() + "/";
    deep += std::string(80 - deep.size(), 'd');
    ASSERT_EQ(deep.size(), 80u);
    mkdir(deep.c_str(), 0755);
    // The name holds a single backslash and is 89 characters: more than a
    // file name can hold, so it is reported and nothing is opened.
    ExpectFatal(Options({"1"}, deep + "/more"), kBlock + " File Not Found: " + Upper(deep) + "\\CONFIG.1");
}

TEST_F(DoorRun, CallerRecordNotFound) {
    config.Text(174, dir / "drop");
    WriteFile(dir / "CONFIG.2", config.bytes());
    ExpectFatal(Options({"2"}), kBlock + " File Not Found: " + Upper(dir / "drop") + "\\HVDOOR.2");
}

TEST_F(DoorRun, DirectoryNamedLikeARecordIsNotFound) {
    mkdir((dir / "CONFIG.5").c_str(), 0755);
    ExpectFatal(Options({"5"}), kBlock + " File Not Found: " + Upper(dir.path()) + "\\\\CONFIG.5");

    WriteFile(dir / "CONFIG.6", config.bytes());
    mkdir((dir / "HVDOOR.6").c_str(), 0755);
    ExpectFatal(Options({"6"}), kBlock + " File Not Found: " + Upper(dir.path()) + "\\HVDOOR.6");
}

TEST_F(DoorRun, NameLongerThan79IsNotOpenedCut) {
    // dir/HVDOOR.1 is exactly 79 characters; a dropFileDir that starts with
    // it composes a longer name whose first 79 characters name that file.
    std::string sub = dir.path() + "/";
    sub += std::string(79 - 9 - sub.size(), 's');
    mkdir(sub.c_str(), 0755);
    const std::string decoy = sub + "/HVDOOR.1";
    ASSERT_EQ(decoy.size(), 79u);
    WriteFile(decoy, caller.bytes());
    config.Text(174, decoy + "/x");
    WriteFile(dir / "CONFIG.1", config.bytes());
    ExpectFatal(Options({"1"}), kBlock + " File Not Found: " + Upper(decoy + "/x") + "\\HVDOOR.1");
}

TEST_F(DoorRun, RecordSizes) {
    const struct {
        const char* name;
        size_t configSize, callerSize;
        int status;
    } cases[] = {
        {"config 9999", 9999, 1453, 100},  {"config 0", 0, 1453, 100},       {"caller 100", 10000, 100, 100},
        {"caller 1452", 10000, 1452, 100}, {"both longer", 10001, 1500, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cfg = config.bytes(), cal = caller.bytes();
        cfg.resize(c.configSize, 'x');
        cal.resize(c.callerSize, 'x');
        WriteFile(dir / "CONFIG.1", cfg);
        WriteFile(dir / "HVDOOR.1", cal);
        if (c.status < 0) {
            TmuxSession t(Options({"1"}));
            EXPECT_TRUE(t.WaitForScreen("Handle:")) << t.Screen();
            continue;
        }
        int status = -2;
        const std::string screen = Joined(RunToEnd(Options({"1"}), status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(screen.rfind("Runtime error 100 at ", 0), 0u) << screen;
        EXPECT_EQ(screen.find(kBanner), std::string::npos);
    }
}

TEST_F(DoorRun, ReadOnlyRecordCountsAsFoundAndCannotBeOpened) {
    WriteRecords(1);
    chmod((dir / "CONFIG.1").c_str(), 0444);
    int status = -2;
    const std::string screen = Joined(RunToEnd(Options({"1"}), status));
    EXPECT_EQ(status, 5);
    EXPECT_EQ(screen.rfind("Runtime error 005 at ", 0), 0u) << screen;
}

TEST_F(DoorRun, CaptureFile) {
    caller.Byte(757, 1);
    const std::string capture = dir / "HVCAP1.CAP";
    const struct {
        const char* name;
        bool exists;
        std::string before, after;
    } cases[] = {
        {"created empty", false, "", ""},
        {"no Ctrl-Z: unchanged", true, "line one\r\nline two\r\n", "line one\r\nline two\r\n"},
        {"cut at the first Ctrl-Z", true,
         "kept\r\n\x1A"
         "gone\x1A"
         "too",
         "kept\r\n"},
        {"Ctrl-Z before the last 128 bytes stays", true, "a\x1A" + std::string(200, 'b'),
         "a\x1A" + std::string(200, 'b')},
    };
    WriteRecords(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(capture.c_str());
        if (c.exists) WriteFile(capture, c.before);
        TmuxSession t(Options({"1"}));
        ASSERT_TRUE(t.WaitForScreen("Handle:")) << t.Screen();
        ASSERT_TRUE(FileExists(capture));
        EXPECT_EQ(ReadFile(capture), c.after);
        EXPECT_NE(Lines(t).at(0).find("Flags:[AScQf-]"), std::string::npos);
    }
}

// A record or the capture file that is no file (a named pipe, which nobody
// writes to, a socket), or a capture file reached through a link (which
// could be any file: it would be cut at its Ctrl-Z, or made), stops the
// door at once with error 5: nothing waits, nothing elsewhere changes.
TEST_F(DoorRun, WhatIsNoFileOrALinkedCaptureFileStopsWithError5) {
    const std::string elsewhere = dir / "elsewhere.txt";
    enum class Kind { Pipe, Socket, LinkToAFile, DanglingLink };
    const struct {
        const char* name;
        const char* file;
        Kind kind;
    } cases[] = {
        {"CONFIG.1 a named pipe", "CONFIG.1", Kind::Pipe},
        {"HVDOOR.1 a named pipe", "HVDOOR.1", Kind::Pipe},
        {"HVDOOR.1 a socket", "HVDOOR.1", Kind::Socket},
        {"HVCAP1.CAP a named pipe", "HVCAP1.CAP", Kind::Pipe},
        {"HVCAP1.CAP a link to a file", "HVCAP1.CAP", Kind::LinkToAFile},
        {"HVCAP1.CAP a link to no file", "HVCAP1.CAP", Kind::DanglingLink},
    };
    caller.Byte(757, 1);  // capture on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunCommand({"rm", "-f", dir / "CONFIG.1", dir / "HVDOOR.1", dir / "HVCAP1.CAP", elsewhere});
        WriteRecords(1);
        WriteFile(elsewhere, "someone's data\r\n\x1Athe rest");
        const std::string path = dir / c.file;
        unlink(path.c_str());
        int listener = -1;
        switch (c.kind) {
        case Kind::Pipe: ASSERT_EQ(mkfifo(path.c_str(), 0660), 0); break;
        case Kind::Socket: {
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            break;
        }
        case Kind::LinkToAFile: ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); break;
        case Kind::DanglingLink: ASSERT_EQ(symlink((dir / "made.txt").c_str(), path.c_str()), 0); break;
        }
        int status = -2;
        const std::string screen = Joined(RunToEnd(Options({"1"}), status));
        EXPECT_EQ(status, 5) << screen;
        EXPECT_NE(screen.find("Runtime error 005 at "), std::string::npos) << screen;
        EXPECT_EQ(ReadFile(elsewhere), "someone's data\r\n\x1Athe rest");
        EXPECT_FALSE(FileExists(dir / "made.txt"));
        if (listener >= 0) close(listener);
    }
}

TEST_F(DoorRun, CaptureNameLongerThan79IsNotCreatedCut) {
    // The composed name is 80 characters; its first 79 would name a file
    // "HVCAP1.CA" that must not be created.
    std::string capDir = dir.path() + "/";
    capDir += std::string(80 - 11 - capDir.size(), 'c');
    mkdir(capDir.c_str(), 0755);
    caller.Byte(757, 1);
    config.Text(723, capDir);
    WriteRecords(1);
    ExpectFatal(Options({"1"}), kBlock + " File Not Found: " + Upper(capDir) + "\\HVCAP1.CAP");
    EXPECT_FALSE(FileExists(capDir + "/HVCAP1.CA"));
}

TEST_F(DoorRun, CaptureDirectoryMissingStopsWithError3) {
    caller.Byte(757, 1);
    config.Text(723, dir / "nodir");
    WriteRecords(1);
    int status = -2;
    const std::string screen = Joined(RunToEnd(Options({"1"}), status));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(screen.rfind("Runtime error 003 at ", 0), 0u) << screen;
}

TEST_F(DoorRun, StatusBarAboveTheFormSurvivesScrolling) {
    WriteRecords(1);
    TmuxSession t(Kept(Options({"1"})));
    ASSERT_TRUE(t.WaitForScreen("Handle:"));
    std::vector<std::string> lines = Lines(t);
    const std::string row1 = Pad("Juan Perez", 28) + " SecLvl:[10 ] " + Pad("Left: 60", 17) + " Flags:[AScqf-] ";
    const std::string row2 = RTrim(Pad("Buenos Aires", 28) + " CnfAxs:[ZVK] " + Pad("UL:0(0)", 19) + "DL:0(0)");
    ASSERT_EQ(lines.at(0).size(), 80u);
    EXPECT_EQ(lines.at(0).substr(0, row1.size()), row1);
    // The free memory, right-justified: 640 KB less what the door holds.
    EXPECT_EQ(lines.at(0).substr(78), "kb");
// A sanitizer build holds more than 640 KB and reads 0; under an emulator
// the figure is the emulator's memory.
#if !defined(__SANITIZE_ADDRESS__) && !defined(APPLY_EMULATED)
    const int thousands = atoi(lines.at(0).substr(75, 3).c_str());
    EXPECT_GT(thousands, 0);
    EXPECT_LT(thousands, 655);
#endif
    EXPECT_EQ(lines.at(1), row2);
    // The form starts in the window's first row, just below the bar.
    EXPECT_NE(lines.at(2).find("V e l m o r"), std::string::npos);

    // Seven answers push the form past the bottom: the window scrolls, the
    // bar stays.
    for (int i = 0; i < 7; ++i) {
        t.SendText("answer " + std::to_string(i));
        t.SendKey("Enter");
    }
    ASSERT_TRUE(t.WaitForScreen("Otros.:"));
    lines = Lines(t);
    EXPECT_EQ(lines.at(0).substr(0, row1.size()), row1);
    EXPECT_EQ(lines.at(1), row2);
    EXPECT_EQ(lines.at(2).find("V e l m o r"), std::string::npos) << t.Screen();
    t.SendText("fin");
    t.SendKey("Enter");
    int status = -2;
    lines = FinalLines(t, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines.at(0).substr(0, row1.size()), row1);  // left on screen at the end
    EXPECT_NE(ReadFile(dir / "applys.txt").find("answer 0"), std::string::npos);
}

TEST_F(DoorRun, WithoutTheBarTheFormUsesTheWholeScreen) {
    caller.Byte(756, 0);
    WriteRecords(1);
    TmuxSession t(Options({"1"}));
    ASSERT_TRUE(t.WaitForScreen("Handle:"));
    EXPECT_NE(Lines(t).at(0).find("V e l m o r"), std::string::npos) << t.Screen();
}

TEST_F(DoorRun, WithoutTheBarTheEmptyLineEndsOnTheNotedRow) {
    // The cursor is put at the noted row, or at column 1 of row 2 when that
    // row is 1, by the empty line at the end of start-up. The form clears
    // the screen right after, so a Ctrl-C typed ahead stops the door at that
    // line: its "^C" shows where the line left the cursor.
    caller.Byte(756, 0);
    WriteRecords(1);
    const struct {
        int row, column;  // where the terminal's cursor is before the door
        int caretRow;     // 1-based screen row of "^C"
    } cases[] = {
        {10, 5, 10}, {1, 5, 2}, {25, 9, 24},  // on the bottom row the echo's own line end scrolls it up one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor at row " << c.row << " column " << c.column);
        SessionOptions o = Options({"1"});
        // The terminal is raw so the Ctrl-C stays a typed byte; dd takes the
        // one byte that lets the door start and leaves the Ctrl-C queued.
        const std::string script = "stty raw -echo; printf '\\033[2J\\033[20;40Hready\\033[" + std::to_string(c.row) +
                                   ";" + std::to_string(c.column) +
                                   "H'; dd bs=1 count=1 >/dev/null 2>&1; \"$@\"; printf '[exit %d]' $?; "
                                   "exec sleep 60";
        std::vector<std::string> argv = {"sh", "-c", script, "sh"};
        argv.insert(argv.end(), o.argv.begin(), o.argv.end());
        o.argv = argv;
        TmuxSession t(o);
        ASSERT_TRUE(t.WaitForScreen("ready")) << t.Screen();
        t.SendHex("x\x03");
        int status = -2;
        const std::vector<std::string> lines = FinalLines(t, status);
        EXPECT_EQ(status, 255);
        ASSERT_GE(lines.size(), static_cast<size_t>(c.caretRow));
        EXPECT_EQ(lines[c.caretRow - 1].substr(0, 2), "^C") << t.Screen();
        EXPECT_EQ(Joined(lines).find("V e l m o r"), std::string::npos);  // the form never started
    }
}

TEST_F(DoorRun, MissingDriverWithAModem) {
    config.Long(858, 28800);
    WriteRecords(1);
    SessionOptions o = Options({"1"});
    int status = -2;
    const std::vector<std::string> lines = RunToEnd(o, status);
    EXPECT_EQ(status, 0);
    const std::string screen = Joined(lines);
    EXPECT_NE(screen.find(kBlock + " ERROR: There is no Fossil Driver Resident in Memory."), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(kBanner), std::string::npos);
    EXPECT_EQ(screen.find("Juan Perez"), std::string::npos);  // no bar yet
}

TEST_F(DoorRun, LineSettingsReachTheMappedPort) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    config.Byte(857, 2).Long(858, 28800).Byte(862, 'E').Byte(863, 7).Byte(864, 2);
    caller.Byte(765, 0).Long(1114, 2400);
    WriteRecords(1);
    SessionOptions o = Options({"1"});
    SetEnv(o, "APPLY_FOSSIL", std::string("2=") + name);
    SetEnv(o, "APPLY_TRACE", dir / "trace.txt");
    {
        TmuxSession t(o);
        ASSERT_TRUE(t.WaitForScreen("Handle:")) << t.Screen();
        // A pseudo-terminal keeps the speed and the stop bits; Linux holds
        // its character size at 8 bits without parity whatever is set.
        termios tio{};
        ASSERT_EQ(tcgetattr(slave, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B2400));
        EXPECT_TRUE(tio.c_cflag & CSTOPB);
    }
    // The whole settings byte, 2400 7E2, as it went out on interrupt 14h.
    const std::string trace = ReadFile(dir / "trace.txt");
    EXPECT_NE(trace.find("AX=0400 BX=4F50"), std::string::npos) << trace;
    EXPECT_NE(trace.find("AX=1954"), std::string::npos) << trace;
    EXPECT_NE(trace.find("AX=00BE BX=0000 CX=0000 DX=0001"), std::string::npos) << trace;
    close(master);
    close(slave);
}

}  // namespace
