// The door on drop files as ENiGMA½, WWIV 5 and Synchronet 3.22 wrote them
// (tests/fixtures/realdrops), each started through the launcher the way
// that BBS joins its caller to a door.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/reference_form.h"
#include "tests/support/session.h"
#include "tests/tools/bbs_caller.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const std::string kDrops = APPLY_REALDROPS_DIR;

std::string Padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// The run's log line, which the launcher's logger writes once the door has
// ended: waited for, a second at most.
std::string RunLogLine(const std::string& path) {
    for (int i = 0; i < 100 && !FileExists(path); ++i) usleep(10000);
    if (!FileExists(path)) ADD_FAILURE() << "no log line in " << path;
    return FileExists(path) ? ReadFile(path) : "";
}

}  // namespace

// Every drop file: the caller's name, minutes and second row in the bar,
// the form answered, one exact block appended, exit code 0.
TEST(RealDrops, EveryDropFileRunsTheDoorWithTheCallersNameAndMinutes) {
    struct Case {
        const char* file;  // under the fixtures
        Link link;
        int socketFd;        // see BbsStart::socketFd
        const char* name;    // the bar's first row: alias, else real name
        int minutes;         // "Left:" on the first row
        const char* detail;  // the bar's second row
        bool utf8Keys;
    };
    const Case cases[] = {
        // ENiGMA½ writes -1 as the handle, for stdio and its temporary server alike.
        {"enigma/DOOR32-stdio/door32.sys", Link::Terminal, -1, "carla", 546, "Carla Caller", true},
        {"enigma/DOOR32-socket/door32.sys", Link::TemporaryServer, -1, "carla", 546, "Carla Caller", true},
        {"enigma/DOOR-stdio/DOOR.SYS", Link::Terminal, -1, "carla", 256, "Valparaiso, CL", true},
        // The alias on both name lines is one name.
        {"enigma/DORINFO-stdio/DORINFO1.DEF", Link::Terminal, -1, "carla", 546, "Valparaiso, CL", true},
        // WWIV 5: comm type 0 with its own socket's number, open as
        // descriptor 4; its DOOR32.SYS gives seconds (480). The real name is
        // the alias but for letter case: no second row.
        {"wwiv/door32.sys", Link::Terminal, 4, "JUAN CALLER", 8, "", false},
        {"wwiv/door.sys", Link::Terminal, 4, "JUAN CALLER", 8, "San Francisco, CA", false},
        {"wwiv/dorinfo1.def", Link::Terminal, 4, "JUAN CALLER", 8, "San Francisco, CA", false},
        // Synchronet, Standard I/O: comm type 0, handle -1.
        {"synchronet/door32-stdio/DOOR32.SYS", Link::Terminal, -1, "NightOwl", 238, "Alice Tester", false},
        // Socket I/O: comm type 2, the caller's socket as descriptor 10.
        {"synchronet/door32-socket/DOOR32.SYS", Link::InheritedSocket, 10, "NightOwl", 238, "Alice Tester", false},
        {"synchronet/doorsys-stdio/DOOR.SYS", Link::Terminal, -1, "NightOwl", 238, "Springfield, IL", false},
        // DOOR.SYS names no socket: the door stays on its terminal and leaves
        // the one Synchronet had open alone.
        {"synchronet/doorsys-socket/DOOR.SYS", Link::Terminal, 10, "NightOwl", 238, "Springfield, IL", false},
        {"synchronet/gap-doorsys-stdio/DOOR.SYS", Link::Terminal, -1, "NightOwl", 238, "Springfield, IL", false},
        {"synchronet/dorinfo-stdio/DORINFO1.DEF", Link::Terminal, -1, "NIGHTOWL", 238, "SPRINGFIELD, IL", false},
        {"synchronet/dorinfo1-stdio/DORINFO1.DEF", Link::Terminal, -1, "NIGHTOWL", 238, "SPRINGFIELD, IL", false},
        // The other formats WWIV writes for every chain: CHAIN.TXT's seconds
        // are 9 whole minutes, and WWIV puts its seconds in PCBOARD.SYS's
        // minutes. Neither has a location; CHAIN.TXT has the board's name.
        {"wwiv/chain.txt", Link::Terminal, 4, "JUAN CALLER", 9, "My WWIV BBS", false},
        {"wwiv/callinfo.bbs", Link::Terminal, 4, "Juan Caller", 8, "", false},
        {"wwiv/pcboard.sys", Link::Terminal, 4, "JUAN CALLER", 598, "", false},
        // And the rest Synchronet offers (PCBOARD.SYS with its USERS.SYS).
        {"synchronet/chain-stdio/CHAIN.TXT", Link::Terminal, -1, "NIGHTOWL", 238, "ALICE TESTER", false},
        {"synchronet/callinfo-stdio/CALLINFO.BBS", Link::Terminal, -1, "NightOwl", 238, "Springfield, IL", false},
        {"synchronet/pcboard-stdio/PCBOARD.SYS", Link::Terminal, -1, "NightOwl", 238, "Springfield, IL", false},
        {"synchronet/sfdoors-stdio/SFDOORS.DAT", Link::Terminal, -1, "NightOwl", 238, "Springfield, IL", false},
        {"synchronet/doorfile-sr-stdio/DOORFILE.SR", Link::Terminal, -1, "NightOwl", 237, "Alice Tester", false},
        {"synchronet/tribbs-stdio/TRIBBS.SYS", Link::Terminal, -1, "NightOwl", 237, "Springfield, IL", false},
        {"synchronet/dorinfo-stdio/EXITINFO.BBS", Link::Terminal, -1, "NightOwl", 240, "Springfield, IL", false},
    };
    // Synchronet's files hold the test caller's password where the format
    // has one: nothing the caller, the sysop or the records see shows it.
    const std::string password = "GTNT2YP1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        mkdir((dir / "data").c_str(), 0755);
        WriteFile(dir / "data/applydoor.conf", "APPLY_SCREEN=80x25\n");
        const std::string drop = kDrops + "/" + c.file;
        const std::string original = ReadFile(drop);

        BbsStart start;
        start.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}, {"TERM", "ansi-bbs"}};
        start.link = c.link;
        start.socketFd = c.socketFd;
        start.utf8Keys = c.utf8Keys;
        start.cwd = dir.path();
        Listener server;
        if (c.link == Link::TemporaryServer) {
            start.argv = {Launcher(), "--connect", "127.0.0.1:" + std::to_string(server.port()), drop, "1"};
            start.server = &server;
            start.cwd.clear();
        } else {
            start.argv = {Launcher(), drop, "1"};
            if (c.link == Link::InheritedSocket) start.cwd.clear();
        }
        const CallerSaw saw = CallDoor(start);

        if (saw.missedPrompt != -1) {
            ADD_FAILURE() << "question " << saw.missedPrompt + 1 << " did not come:\n" << saw.bytes << saw.err;
            continue;
        }
        EXPECT_EQ(saw.screen[0].substr(0, 29), Padded(c.name, 29)) << saw.screen[0];
        const std::string left = "Left: " + std::to_string(c.minutes) + " ";
        EXPECT_NE(saw.screen[0].find(left), std::string::npos) << saw.screen[0];
        EXPECT_EQ(saw.screen[1].substr(0, 29), Padded(c.detail, 29)) << saw.screen[1];
        EXPECT_EQ(saw.exitCode, 0) << saw.err;
        EXPECT_EQ(ReadFile(dir / "data/applys.txt"), ReferenceBlock());
        EXPECT_FALSE(saw.bbsSocketUsed) << "the door wrote to the BBS's own socket";
        EXPECT_EQ(saw.faults, std::vector<std::string>{});
        EXPECT_EQ(ReadFile(drop), original) << "the drop file was changed";
        for (const std::string& shown :
             {saw.bytes, saw.err, ReadFile(dir / "data/applys.txt"), RunLogLine(dir / "data/applydoor-run.log"),
              ReadFile(dir / "data/node1/HVDOOR.1"), ReadFile(dir / "data/node1/CONFIG.1")})
            EXPECT_EQ(shown.find(password), std::string::npos) << shown;
    }
}
