// APPLYDOR.EXE in DOSBox against the Linux applydoor, on the same records
// and keys. The records name their directories as DOS does (C:\BBS); the
// Linux build maps drive C: to a directory of its own (APPLY_DRIVE_C), so
// both read the same bytes. Compared: every start-up refusal screen, the
// run-time error stops (but for the error's location), Ctrl-Break, the
// missing-driver line, a whole run's applys.txt and status bar, and the
// FOSSIL calls each build makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crosscheck.h"
#include "tests/support/dosbox.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"

namespace {

using namespace crosscheck;
using testsupport::DosBox;
using testsupport::DosRun;
using testsupport::DosScreen;
using testsupport::FossilMode;
using testsupport::TempDir;

// A caller on node 1 with the status bar and no modem.
const std::vector<std::string> kBaseSettings = {"dropFileDir=C:\\BBS",
                                                "captureDir=C:\\BBS",
                                                "fossilPort=1",
                                                "modemSpeed=0",
                                                "parity=N",
                                                "dataBits=8",
                                                "stopBits=1",
                                                "barColor=15",
                                                "barBackground=1",
                                                "barAlertColor=14",
                                                "callerName=Ana Torres",
                                                "callerDetail=Rosario BBS",
                                                "securityLevel=20",
                                                "conferenceAccess=ABC",
                                                "uploadCount=3",
                                                "downloadCount=12",
                                                "uploadAmount=123456",
                                                "downloadAmount=7654321",
                                                "timeAllowed=3630",
                                                "flagS=1",
                                                "flagF=1",
                                                "statusBarOn=1",
                                                "captureOn=0",
                                                "emulation=ANS",
                                                "localSession=1",
                                                "connectBaud=38400"};

struct Both {
    DosRun dos;
    LinuxRun linux;
    std::string linuxTrace;  // APPLY_TRACE
};

class DoorCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testsupport::DosToolsMissing();
        if (!missing.empty()) FAIL() << missing;
        dosProgram = DosProgram("APPLYDOR.EXE");
        if (dosProgram.empty()) FAIL();
    }
    std::string dosProgram;
};

// One BBS on both drives.
class Door {
public:
    explicit Door(std::string dosProgram, const char* machine = "svga_s3", const char* adapter = "")
        : box(machine), adapter_(adapter), dosProgram_(std::move(dosProgram)) {}

    // Writes CONFIG.<node> and HVDOOR.<node> into BBS on both drives.
    void WriteRecords(const std::vector<std::string>& extra, const std::string& node = "1") {
        std::vector<std::string> settings = kBaseSettings;
        settings.insert(settings.end(), extra.begin(), extra.end());
        const auto [code, out] = testsupport::WriteRecordsWith(root / "BBS", node, settings);
        ASSERT_EQ(code, 0) << out;
        for (const char* name : {"CONFIG.", "HVDOOR."}) {
            const std::string rel = std::string("BBS/") + name + node;
            box.Put(rel, testsupport::ReadFile(root / rel));
        }
    }

    // The same file on both drives.
    void PutBoth(const std::string& rel, const std::string& bytes) {
        testsupport::WriteFile(root / rel, bytes);
        box.Put(rel, bytes);
    }
    void RemoveBoth(const std::string& rel) {
        testsupport::RunCommand({"rm", "-f", root / rel});
        testsupport::RunCommand({"rm", "-f", box.HostPath(rel)});
    }
    void MakeDirBoth(const std::string& rel) {
        testsupport::RunCommand({"mkdir", "-p", root / rel});
        box.MakeDir(rel);
    }

    // Both programs from C:\ with `args`; SYSTEM=C:\BBS\ unless told
    // otherwise ("" leaves it unset). A FOSSIL driver answers on port 1 when
    // `fossil` is set: the stand-in in DOSBox, a pseudo-terminal on Linux;
    // else DOSBox's BIOS and the Linux build's BIOS stand-in answer.
    Both Run(const std::string& args, const std::vector<Key>& keys, bool fossil = false,
             const std::string& system = "C:\\BBS\\") {
        Both both;
        box.Install(dosProgram_);
        if (!system.empty()) box.SetEnv("SYSTEM", system);
        box.SetKeys(DosKeys(keys));
        box.SetFossil(fossil ? FossilMode::StandIn : FossilMode::LogOnly);
        both.dos = box.Run("C:\\APPLYDOR.EXE", args);

        int master = -1, slave = -1;
        char name[128] = {};
        if (fossil) {
            EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        }
        std::vector<std::string> argv = {testsupport::BuildDir() + "/applydoor"};
        std::istringstream words(args);
        for (std::string w; words >> w;) argv.push_back(w);
        const std::string trace = root / "trace.txt";
        std::vector<std::pair<std::string, std::string>> env = {{"APPLY_FOSSIL", ""},           {"APPLY_ADAPTER", ""},
                                                                {"APPLY_VIDEO_MODE", ""},       {"SYSTEM", system},
                                                                {"APPLY_DRIVE_C", root.path()}, {"APPLY_TRACE", trace}};
        if (*adapter_ != 0) env.push_back({"APPLY_ADAPTER", adapter_});
        if (fossil) env.push_back({"APPLY_FOSSIL", std::string("1=") + name});
        both.linux = RunLinux(argv, root.path(), env, keys);
        if (testsupport::FileExists(trace)) both.linuxTrace = testsupport::ReadFile(trace);
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        return both;
    }

    DosBox box;
    TempDir root;  // drive C: of the Linux build

private:
    const char* adapter_;
    std::string dosProgram_;
};

// The cells of the free-memory item, whose figure is each platform's own:
// only its form is compared.
void ExpectSameBar(DosScreen dos, DosScreen linux) {
    static const std::regex figure(" *[0-9]{1,3}kb");
    for (DosScreen* s : {&dos, &linux}) {
        std::string item;
        for (int c = 76; c <= 80; ++c) item += static_cast<char>(s->Char(1, c));
        EXPECT_TRUE(std::regex_match(item, figure)) << "free memory shown as '" << item << "'";
        for (int c = 76; c <= 80; ++c) s->cells[static_cast<size_t>(c - 1) * 2] = '#';
    }
    ExpectSameScreen(dos, linux);
}

TEST_F(DoorCrossCheck, StartUpRefusalsShowTheSameScreen) {
    struct Case {
        const char* name;
        const char* args;
        const char* system;  // "" = unset
        bool callerRecord;   // HVDOOR.1 is there
        const char* message;
    } cases[] = {
        {"no argument", "", "C:\\BBS\\", true, "Usage  : DOORNAME <Node Number>"},
        {"node 0", "0", "C:\\BBS\\", true, "\xfe Invalid Node Number!"},
        {"node 256", "256", "C:\\BBS\\", true, "\xfe Invalid Node Number!"},
        {"node 7x", "7x", "C:\\BBS\\", true, "\xfe Invalid Node Number!"},
        {"SYSTEM unset", "1", "", true, "\xfe You Must have enviroment SYSTEM set"},
        {"no CONFIG.2", "2", "C:\\BBS\\", true, "\xfe File Not Found: C:\\BBS\\\\CONFIG.2"},
        {"SYSTEM without backslash", "2", "C:\\BBS", true, "\xfe File Not Found: C:\\BBS\\\\CONFIG.2"},
        {"no HVDOOR.1", "1", "C:\\BBS\\", false, "\xfe File Not Found: C:\\BBS\\HVDOOR.1"},
        {"CONFIG.3 a directory", "3", "C:\\BBS\\", true, "\xfe File Not Found: C:\\BBS\\\\CONFIG.3"},
        {"SYSTEM in lower case, no CONFIG.2", "2", "c:\\bbs\\", true, "\xfe File Not Found: C:\\BBS\\\\CONFIG.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Door door(dosProgram);
        door.WriteRecords({});
        if (!c.callerRecord) door.RemoveBoth("BBS/HVDOOR.1");
        door.MakeDirBoth("BBS/CONFIG.3");
        const Both both = door.Run(c.args, {}, false, c.system);
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 0);
        EXPECT_EQ(both.linux.exitCode, 0);
        EXPECT_NE(both.dos.screen.Text().find(c.message), std::string::npos) << both.dos.Describe();
        ExpectSameScreen(both.dos.screen, both.linux.screen);
    }
}

TEST_F(DoorCrossCheck, RunTimeErrorStopsMatchButForTheLocation) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        int error;
        const char* shortFile;  // cut by one byte; nullptr = none
        bool logIsADirectory;
    } cases[] = {
        {"CONFIG.1 of 9999 bytes", {}, 100, "BBS/CONFIG.1", false},
        {"HVDOOR.1 of 1452 bytes", {}, 100, "BBS/HVDOOR.1", false},
        {"captureDir missing", {"captureOn=1", "captureDir=C:\\NOSUCH"}, 3, nullptr, false},
        {"a directory named applys.txt", {}, 5, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Door door(dosProgram);
        door.WriteRecords(c.settings);
        if (c.shortFile != nullptr) {
            std::string bytes = testsupport::ReadFile(door.root / c.shortFile);
            bytes.pop_back();
            door.PutBoth(c.shortFile, bytes);
        }
        if (c.logIsADirectory) door.MakeDirBoth("applys.txt");
        // Only the form reads keys: the start-up stops come before it.
        const Both both = door.Run("1", c.logIsADirectory ? Repeat(kEnter, 8) : std::vector<Key>{});
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, c.error);
        EXPECT_EQ(both.linux.exitCode, c.error);
        char line[32];
        std::snprintf(line, sizeof line, "Runtime error %03d at ", c.error);
        EXPECT_NE(both.dos.screen.Text().find(line), std::string::npos) << both.dos.Describe();
        // The bar is up once the start-up is through.
        if (c.logIsADirectory) {
            ExpectSameBar(both.dos.screen, both.linux.screen);
        } else {
            ExpectSameScreen(both.dos.screen, both.linux.screen);
        }
    }
}

// SYSTEM in lower case finds the records all the same: DOS names are not
// case-sensitive.
TEST_F(DoorCrossCheck, CtrlBreakAtTheFirstQuestion) {
    for (const char* system : {"C:\\BBS\\", "c:\\bbs\\"}) {
        SCOPED_TRACE(system);
        Door door(dosProgram);
        door.WriteRecords({});
        const Both both = door.Run("1", Text("Ana") + std::vector<Key>{kCtrlBreak}, false, system);
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 255);
        EXPECT_EQ(both.linux.exitCode, 255);
        EXPECT_NE(both.dos.screen.Text().find("Ana^C"), std::string::npos) << both.dos.Describe();
        EXPECT_FALSE(door.box.Has("applys.txt"));
        ExpectSameBar(both.dos.screen, both.linux.screen);
    }
}

TEST_F(DoorCrossCheck, MissingDriverLine) {
    for (const char* modem : {"modemSpeed=2400", "modemSpeed=-1"}) {
        SCOPED_TRACE(modem);
        Door door(dosProgram);
        door.WriteRecords({modem});
        const Both both = door.Run("1", {});
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 0);
        EXPECT_EQ(both.linux.exitCode, 0);
        EXPECT_NE(both.dos.screen.Text().find("\xfe ERROR: There is no Fossil Driver Resident in Memory."),
                  std::string::npos)
            << both.dos.Describe();
        ExpectSameScreen(both.dos.screen, both.linux.screen);
    }
}

// A whole door run: the bar, the form and the block.
TEST_F(DoorCrossCheck, SameKeysGiveTheSameLogAndBar) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        bool bar;
    } cases[] = {
        {"bar", {}, true},
        {"no bar", {"statusBarOn=0"}, false},
        {"alerted name, ASCII caller, capture file", {"nameAlert=1", "emulation=ans", "captureOn=1", "flagC=1"}, true},
        // The figures go through the DOS build's own 64-bit division.
        {"large figures",
         {"uploadAmount=999999999999", "downloadAmount=123456789.75", "uploadCount=2147483647",
          "downloadCount=-2147483648", "securityLevel=255", "timeAllowed=86430"},
         true},
        {"no caller name, little time", {"callerName=", "timeAllowed=30", "flagS=0", "flagF=0"}, true},
    };
    const std::vector<Key> keys = Text("Ana Torres\r") + Text("Ana\r") + Text("555-0101\r") + Text("Rosario\r") +
                                  Text("ZVK\r") + Text("sysop\r") + Text("porque s\xa1\r") + Text("nada\r");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Door door(dosProgram);
        door.WriteRecords(c.settings);
        const Both both = door.Run("1", keys);
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 0) << both.dos.Describe();
        EXPECT_EQ(both.linux.exitCode, 0);
        ASSERT_TRUE(door.box.Has("applys.txt"));
        EXPECT_EQ(door.box.Get("applys.txt"), testsupport::ReadFile(door.root / "applys.txt"));
        if (c.bar) {
            ExpectSameBar(both.dos.screen, both.linux.screen);
        } else {
            ExpectSameScreen(both.dos.screen, both.linux.screen);
        }
    }
}

// The door on each DOSBox machine type and on the emulated adapter that
// stands for it: the same screen. In mode 7 the bar goes to B800h, which
// neither screen shows.
TEST_F(DoorCrossCheck, EachMachineTypeShowsWhatItsEmulatedAdapterShows) {
    struct Case {
        const char* machine;
        const char* adapter;
        bool barShown;
    } cases[] = {
        {"vgaonly", "vga", true}, {"ega", "ega-color", true}, {"cga", "cga", true}, {"hercules", "mda", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        Door door(dosProgram, c.machine, c.adapter);
        door.WriteRecords({});
        const Both both = door.Run("1", Repeat(kEnter, 8));
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 0) << both.dos.Describe();
        EXPECT_EQ(both.linux.exitCode, 0);
        EXPECT_EQ(both.dos.screen.mode, c.barShown ? 3 : 7);
        if (c.barShown) {
            ExpectSameBar(both.dos.screen, both.linux.screen);
        } else {
            EXPECT_EQ(both.dos.screen.Row(1), "");
            ExpectSameScreen(both.dos.screen, both.linux.screen);
        }
    }
}

// The registers each interrupt 14h call carries, as the FOSSIL layer sets
// them: AH always, AL for function 00h, BX for 04h, DX always. (CX of 04h
// is an address, the rest is whatever the code left there.)
std::string Int14Text(uint16_t ax, uint16_t bx, uint16_t dx) {
    char buf[48];
    const uint8_t fn = static_cast<uint8_t>(ax >> 8);
    if (fn == 0x04) std::snprintf(buf, sizeof buf, "AH=04 BX=%04X DX=%04X", bx, dx);
    else if (fn == 0x00) std::snprintf(buf, sizeof buf, "AH=00 AL=%02X DX=%04X", ax & 0xFF, dx);
    else std::snprintf(buf, sizeof buf, "AH=%02X DX=%04X", fn, dx);
    return buf;
}

std::vector<std::string> DosCalls(const DosRun& run) {
    std::vector<std::string> calls;
    for (const auto& c : run.int14) calls.push_back(Int14Text(c.in.ax, c.in.bx, c.in.dx));
    return calls;
}

std::vector<std::string> TraceCalls(const std::string& trace) {
    static const std::regex line("INT 14h .* in  AX=([0-9A-F]{4}) BX=([0-9A-F]{4}) CX=[0-9A-F]{4} DX=([0-9A-F]{4})");
    std::vector<std::string> calls;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        auto hex = [](const std::string& s) { return static_cast<uint16_t>(std::stoul(s, nullptr, 16)); };
        calls.push_back(Int14Text(hex(m[1]), hex(m[2]), hex(m[3])));
    }
    return calls;
}

TEST_F(DoorCrossCheck, FossilCallsMatchTheLinuxTrace) {
    struct Case {
        const char* name;
        bool driver;
        std::vector<std::string> settings;
        std::vector<std::string> calls;
    } cases[] = {
        {"driver, remote caller at 38400 8N1",
         true,
         {"localSession=0"},
         {"AH=04 BX=4F50 DX=0000", "AH=00 AL=23 DX=0000"}},
        {"driver, local caller", true, {}, {"AH=04 BX=4F50 DX=0000"}},
        {"driver, 2400 7E1 on port 2",
         true,
         {"localSession=0", "connectBaud=2400", "dataBits=7", "parity=E", "fossilPort=2"},
         {"AH=04 BX=4F50 DX=0001", "AH=00 AL=BA DX=0001"}},
        {"no driver, no modem, remote caller",
         false,
         {"localSession=0", "connectBaud=9600", "stopBits=2"},
         {"AH=04 BX=4F50 DX=0000", "AH=00 AL=E7 DX=0000"}},
        {"port 0", false, {"localSession=0", "fossilPort=0"}, {"AH=04 BX=4F50 DX=00FF", "AH=00 AL=23 DX=FFFF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Door door(dosProgram);
        door.WriteRecords(c.settings);
        const Both both = door.Run("1", Repeat(kEnter, 8), c.driver);
        ASSERT_TRUE(both.dos.finished) << both.dos.Describe();
        EXPECT_EQ(both.dos.exitCode, 0) << both.dos.Describe();
        EXPECT_EQ(both.linux.exitCode, 0);
        EXPECT_EQ(DosCalls(both.dos), c.calls);
        EXPECT_EQ(TraceCalls(both.linuxTrace), c.calls) << both.linuxTrace;
        if (c.driver) {
            ASSERT_FALSE(both.dos.int14.empty());
            EXPECT_EQ(both.dos.int14[0].ax, 0x1954);
        }
    }
}

}  // namespace
