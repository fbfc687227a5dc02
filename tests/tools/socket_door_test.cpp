// The launcher on a BBS that gives the door the caller's connection: a socket
// named in DOOR32.SYS and inherited, or a temporary server the launcher
// connects to. Callers are Debian's telnet (or socat as a raw terminal) in
// tmux, or the test itself on a loopback socket.
#include <gtest/gtest.h>

#include <ctype.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/session.h"
#include "tests/tools/runner.h"
#include "tests/tools/socket_bbs.h"

using namespace testsupport;
using namespace toolstest;

namespace {

constexpr int kHandle = 5;  // the descriptor the BBS leaves open for the door

const char* const kPrompts[] = {"Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};
const char* const kAnswers[] = {"Zorro", "Ana Perez", "555-0101", "La Cueva", "ninguno", "sysop", "porque si", "nada"};

std::string ExpectedLog() {
    const char* const labels[] = {"Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"};
    std::string b = std::string(55, '-') + "\r\n";
    for (int i = 0; i < 8; ++i) b += std::string(labels[i]) + "\r\n" + kAnswers[i] + "\r\n";
    return b + "- End Of Apply Of: Zorro -\r\n";
}

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }
const std::string kOffers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);

std::string Door32(int handle, int commType = 2) {
    return std::to_string(commType) + "\r\n" + std::to_string(handle) +
           "\r\n38400\r\nTest BBS\r\n1\r\nAna Perez\r\nanita\r\n20\r\n30\r\n1\r\n1\r\n";
}

// The tokens of one roff line: "\-" is a hyphen.
std::string Unroff(std::string s) {
    for (size_t at; (at = s.find("\\-")) != std::string::npos;) s.replace(at, 2, "-");
    return s;
}

// The first line starting with `key` after the heading `section` in the
// launcher's manual page, without the key.
std::string ManualLine(const std::string& section, const std::string& key) {
    std::istringstream page(ReadFile(SourceDir() + "/man/applydoor-run.1"));
    bool inSection = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SS ", 0) == 0) inSection = line == ".SS " + section;
        const size_t at = line.find_first_not_of(' ');
        if (inSection && at != std::string::npos && line.compare(at, key.size(), key) == 0)
            return Unroff(line.substr(at + key.size()));
    }
    ADD_FAILURE() << "no \"" << key << "\" under " << section << " in applydoor-run(1)";
    return "";
}

// The README shows the same set-up lines as the manual page.
void ExpectInReadme(const std::string& manualLine) {
    const std::string readme = ReadFile(SourceDir() + "/README.md");
    std::string trimmed = manualLine.substr(manualLine.find_first_not_of(' '));
    EXPECT_NE(readme.find(trimmed), std::string::npos) << trimmed << " is not in the README";
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// The program the manual names, here the launcher of the build tree.
std::string Installed(const std::string& path) {
    EXPECT_EQ(path, "/usr/local/bin/applydoor-run");
    return Launcher();
}

// "Command Line   /usr/local/bin/applydoor-run --socket %n %#" as SCFG runs it.
std::vector<std::string> SynchronetSocketCommand(const std::string& nodeDir) {
    const std::string line = ManualLine("Synchronet, socket I/O", "Command Line");
    ExpectInReadme(line);
    std::istringstream words(line);
    std::vector<std::string> argv;
    for (std::string w; words >> w;) argv.push_back(Replace(Replace(w, "%n", nodeDir), "%#", "1"));
    if (!argv.empty()) argv[0] = Installed(argv[0]);
    return argv;
}

// cmd and args of the menu entry, with ENiGMA's variables filled in.
std::vector<std::string> EnigmaSocketCommand(const std::string& dropFile, int srvPort) {
    std::istringstream cmd(ManualLine("ENiGMA\\(12, socket I/O", "cmd:"));
    std::string program;
    cmd >> program;
    std::vector<std::string> argv = {Installed(program)};
    const std::string args = ManualLine("ENiGMA\\(12, socket I/O", "args:");
    ExpectInReadme("args:" + args);
    for (size_t open = args.find('"'); open != std::string::npos; open = args.find('"', open + 1)) {
        const size_t close = args.find('"', open + 1);
        std::string a = args.substr(open + 1, close - open - 1);
        a = Replace(Replace(Replace(a, "{srvPort}", std::to_string(srvPort)), "{dropFilePath}", dropFile), "{node}",
                    "1");
        argv.push_back(a);
        open = close;
    }
    return argv;
}

// A screen with the free-memory figure at the end of the bar's first row
// blanked: it is measured, and differs from run to run.
std::vector<std::string> Masked(std::vector<std::string> screen) {
    if (!screen.empty()) {
        std::string& row = screen[0];
        size_t at = row.rfind("kb");
        if (at != std::string::npos) {
            while (at > 0 && isdigit(static_cast<unsigned char>(row[at - 1]))) --at;
            row = row.substr(0, at) + "NNNkb";
        }
    }
    return screen;
}

// The processes a test started must all be gone.
void ExpectGone(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) EXPECT_FALSE(Alive(p)) << "process " << p << " is still there";
}

class SocketDoor : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "data").c_str(), 0755);
        mkdir((dir / "node1").c_str(), 0755);
        WriteFile(dir / "data/applydoor.conf", "APPLY_SCREEN=80x25\n");
        WriteFile(dir / "node1/DOOR32.SYS", Door32(kHandle));
    }

    Env BbsEnv() {
        return {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"},
                {"APPLY_CHARSET", "utf8"},
                {"APPLY_TRACE", dir / "trace"},
                {"REPORT", dir / "report"}};
    }

    // A stand-in door: the configuration names it instead of applydoor.
    void FakeDoor(const std::string& script) {
        WriteFile(dir / "fakedoor", "#!/bin/sh\n" + script);
        chmod((dir / "fakedoor").c_str(), 0755);
        WriteFile(dir / "data/applydoor.conf", "APPLY_SCREEN=80x25\ndoor=" + (dir / "fakedoor") + "\n");
    }

    // The screen of the same door on a terminal, at the first question.
    std::vector<std::string> TerminalScreen() {
        SessionOptions o;
        o.argv = {Launcher(), dir / "node1/DOOR32.SYS"};
        o.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}, {"APPLY_CHARSET", "utf8"}};
        std::vector<std::string> screen;
        {
            TmuxSession t(o);
            EXPECT_TRUE(t.WaitForScreen("Handle:")) << t.Screen();
            screen = Masked(t.ScreenLines());
        }
        // The launcher logs the ended session after tmux has gone; wait for
        // that line so it cannot land in the log of the next run.
        const std::string log = dir / "data/applydoor-run.log";
        EXPECT_TRUE(WaitUntil([&] { return FileExists(log) && ReadFile(log).find('\n') != std::string::npos; }))
            << "the terminal session left no log line";
        return screen;
    }

    TempDir dir;
};

void AnswerForm(TmuxSession& caller) {
    for (int q = 0; q < 8; ++q) {
        ASSERT_TRUE(caller.WaitForScreen(kPrompts[q])) << caller.Screen();
        caller.SendText(kAnswers[q]);
        caller.SendKey("Enter");
    }
}

// The bytes the launcher sent, as telnet: each command must be a
// negotiation (IAC verb option); returns the data between them.
std::string TelnetData(const std::string& wire, int& negotiations) {
    std::string data;
    negotiations = 0;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (static_cast<uint8_t>(wire[i]) != 0xFF) {
            data += wire[i];
        } else if (i + 1 < wire.size() && static_cast<uint8_t>(wire[i + 1]) == 0xFF) {
            data += wire[i];
            ++i;
        } else {
            EXPECT_TRUE(i + 2 < wire.size() && static_cast<uint8_t>(wire[i + 1]) >= 0xFB)
                << "not a negotiation at byte " << i;
            ++negotiations;
            i += 2;
        }
    }
    return data;
}

}  // namespace

// Every way a caller's connection reaches the door: the form is answered,
// the log is exact, and the caller's screen is the one a terminal shows.
TEST_F(SocketDoor, CallersOnEveryKindOfLinkSeeTheTerminalScreenAndTheFormIsLogged) {
    const std::vector<std::string> terminal = TerminalScreen();
    ASSERT_FALSE(terminal.empty());
    ASSERT_NE(terminal[0].find("anita"), std::string::npos);

    enum class Link { Inherited, Connect };
    struct Case {
        const char* name;
        Link link;
        bool telnetCaller;  // else socat as a raw terminal
        bool manual;        // the command line as the manual page writes it
    };
    const Case cases[] = {
        {"inherited socket, as the manual sets up Synchronet", Link::Inherited, true, true},
        {"inherited socket, no option", Link::Inherited, true, false},
        {"temporary server, as the manual sets up ENiGMA", Link::Connect, false, true},
        {"temporary server speaking telnet", Link::Connect, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((dir / "data/applys.txt").c_str());
        unlink((dir / "trace").c_str());
        unlink((dir / "data/applydoor-run.log").c_str());
        Listener callerPort, doorPort;
        SessionOptions caller;
        if (c.telnetCaller) caller.argv = {"telnet", "127.0.0.1", std::to_string(callerPort.port())};
        else caller.argv = {"socat", "STDIO,raw,echo=0", "TCP:127.0.0.1:" + std::to_string(callerPort.port())};
        TmuxSession t(caller);
        const int bbsSide = callerPort.Accept();
        ASSERT_GE(bbsSide, 0) << t.Screen();

        std::vector<std::string> argv;
        std::unique_ptr<Launched> door;
        std::unique_ptr<Pump> server;
        if (c.link == Link::Inherited) {
            argv = c.manual ? SynchronetSocketCommand(dir / "node1")
                            : std::vector<std::string>{Launcher(), dir / "node1/DOOR32.SYS"};
            door = std::make_unique<Launched>(argv, BbsEnv(), bbsSide, kHandle);
        } else {
            argv = c.manual ? EnigmaSocketCommand(dir / "node1/DOOR32.SYS", doorPort.port())
                            : std::vector<std::string>{Launcher(),
                                                       "--connect",
                                                       "127.0.0.1:" + std::to_string(doorPort.port()),
                                                       "--telnet",
                                                       dir / "node1/DOOR32.SYS",
                                                       "1"};
            door = std::make_unique<Launched>(argv, BbsEnv());
            const int doorSide = doorPort.Accept();
            ASSERT_GE(doorSide, 0) << door->Err();
            server = std::make_unique<Pump>(bbsSide, doorSide);
        }

        ASSERT_TRUE(t.WaitForScreen("Handle:")) << t.Screen() << door->Err();
        EXPECT_EQ(Masked(t.ScreenLines()), terminal) << t.Screen();
        AnswerForm(t);
        ASSERT_EQ(door->Wait(), 0) << door->Err();
        EXPECT_EQ(ReadFile(dir / "data/applys.txt"), ExpectedLog());
        // The run's line, written by the logger once the relay has ended.
        std::string runLog;
        EXPECT_TRUE(WaitUntil([&] {
            runLog = FileExists(dir / "data/applydoor-run.log") ? ReadFile(dir / "data/applydoor-run.log") : "";
            return !runLog.empty() && runLog.back() == '\n';
        })) << "no run log line";
        EXPECT_NE(runLog.find(" node=1 caller=\"anita\" duration="), std::string::npos) << runLog;
        // The caller's tmux answered the door's query: its size, UTF-8, a region.
        EXPECT_NE(runLog.find("s terminal=80x25,utf8,region exit=0 ended=saved at="), std::string::npos) << runLog;
        EXPECT_EQ(runLog.find('\n'), runLog.size() - 1) << runLog;

        const std::string chose =
            c.link == Link::Inherited
                ? "handle 5 is a socket: the door runs on a pseudo-terminal relayed to it (telnet)"
            : c.telnetCaller ? "relayed to it (telnet)"
                             : "relayed to it (raw bytes)";
        EXPECT_NE(ReadFile(dir / "trace").find(chose), std::string::npos);
        if (c.link == Link::Inherited) {
            // The BBS has the caller back, both ways.
            WriteAll(bbsSide, "back at the BBS\r\n");
            EXPECT_TRUE(t.WaitForScreen("back at the BBS")) << t.Screen();
            t.SendText("q");
            EXPECT_EQ(ReadUntil(bbsSide, "q", 3000), "q");
            close(bbsSide);
        } else {
            // The launcher closed its connection: the server lets the caller go.
            EXPECT_TRUE(WaitUntil([&] { return t.Dead(); }, 3000)) << t.Screen();
        }
    }
}

// The client goes away mid-form, or the BBS signals the launcher: the door
// and the launcher are gone within a second and nothing is written.
TEST_F(SocketDoor, HangUpMidFormEndsDoorAndLauncherAndWritesNothing) {
    enum class End { ClientCloses, ServerCloses, Sighup, Sigterm };
    struct Case {
        const char* name;
        End end;
    };
    for (const Case c :
         {Case{"the telnet client closes", End::ClientCloses}, Case{"the temporary server closes", End::ServerCloses},
          Case{"SIGHUP to the launcher", End::Sighup}, Case{"SIGTERM to the launcher", End::Sigterm}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Launched> launcher;
        int client = -1;
        if (c.end == End::ServerCloses) {
            Listener server;
            launcher = std::make_unique<Launched>(
                std::vector<std::string>{Launcher(), "--connect", "127.0.0.1:" + std::to_string(server.port()),
                                         dir / "node1/DOOR32.SYS"},
                BbsEnv());
            client = server.Accept();
        } else {
            const auto [bbs, caller] = TcpPair();
            launcher = std::make_unique<Launched>(std::vector<std::string>{Launcher(), dir / "node1/DOOR32.SYS"},
                                                  BbsEnv(), bbs, kHandle);
            close(bbs);
            client = caller;
        }
        ASSERT_GE(client, 0) << launcher->Err();
        std::string seen = ReadUntil(client, "Handle:");
        ASSERT_NE(seen.find("Handle:"), std::string::npos) << launcher->Err();
        WriteAll(client, "Zorro\r");
        seen = ReadUntil(client, "Nombre:");
        ASSERT_NE(seen.find("Nombre:"), std::string::npos);
        WriteAll(client, "Ana");
        ReadUntil(client, "a", 300);
        const std::vector<pid_t> door = launcher->Children();
        ASSERT_EQ(door.size(), 1u);

        const auto start = std::chrono::steady_clock::now();
        switch (c.end) {
        case End::ClientCloses:
        case End::ServerCloses: close(client); break;
        case End::Sighup: kill(launcher->pid(), SIGHUP); break;
        case End::Sigterm: kill(launcher->pid(), SIGTERM); break;
        }
        const int code = launcher->Wait(1000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(code, 255) << launcher->Err();
        ExpectGone(door);
        EXPECT_FALSE(FileExists(dir / "data/applys.txt"));
        if (c.end == End::Sighup || c.end == End::Sigterm) close(client);
    }
}

// A door that does not end on SIGHUP gets SIGTERM after a second, and one
// that ignores that too gets SIGKILL after two; the launcher ends as it did.
TEST_F(SocketDoor, ADoorThatLingersAfterAHangUpIsEndedAnyway) {
    struct Case {
        const char* ignored;
        int status;  // the launcher's: 128 + the signal that ended the door
        int fromMs, toMs;
    };
    for (const Case c : {Case{"HUP", 128 + SIGTERM, 900, 1800}, Case{"HUP TERM", 128 + SIGKILL, 1900, 2800}}) {
        SCOPED_TRACE(c.ignored);
        FakeDoor(std::string("trap '' ") + c.ignored + "\nprintf ready\nwhile :; do sleep 0.05; done\n");
        const auto [bbs, caller] = TcpPair();
        Launched launcher({Launcher(), dir / "node1/DOOR32.SYS"}, BbsEnv(), bbs, kHandle);
        close(bbs);
        ASSERT_NE(ReadUntil(caller, "ready").find("ready"), std::string::npos) << launcher.Err();
        const std::vector<pid_t> door = launcher.Children();
        const auto start = std::chrono::steady_clock::now();
        close(caller);
        EXPECT_EQ(launcher.Wait(4000), c.status) << launcher.Err();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(c.fromMs));
        EXPECT_LT(took, std::chrono::milliseconds(c.toMs));
        ExpectGone(door);
    }
}

// A write that fails while the door floods the line is a hang-up: the
// client resets the connection (ECONNRESET), or the BBS shuts its socket
// for sending (EPIPE, which would be a SIGPIPE to the launcher).
TEST_F(SocketDoor, AFailedWriteIsAHangUp) {
    FakeDoor("exec yes 0123456789012345678901234567890123456789\n");
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset by the client" : "shut down by the BBS");
        const auto [bbs, caller] = TcpPair();
        Launched launcher({Launcher(), dir / "node1/DOOR32.SYS"}, BbsEnv(), bbs, kHandle);
        ASSERT_NE(ReadUntil(caller, "0123456789\n").find("0123456789"), std::string::npos) << launcher.Err();
        const std::vector<pid_t> door = launcher.Children();
        if (reset) {
            const linger abort = {1, 0};
            setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(caller);
        } else {
            shutdown(bbs, SHUT_WR);
        }
        EXPECT_EQ(launcher.Wait(1000), 128 + SIGHUP) << launcher.Err();
        ExpectGone(door);
        close(bbs);
        if (!reset) close(caller);
    }
}

// The door ends first: its last output reaches the client, the launcher
// adds nothing (no WONT ECHO, no shutdown) and the BBS keeps the connection.
TEST_F(SocketDoor, DoorEndingFirstLeavesTheBbsSocketAsItWas) {
    FakeDoor("printf 'bye\\r\\nx\\ry\\377'\nexit 3\n");
    const auto [bbs, caller] = TcpPair();
    Launched launcher({Launcher(), dir / "node1/DOOR32.SYS"}, BbsEnv(), bbs, kHandle);
    EXPECT_EQ(launcher.Wait(), 3) << launcher.Err();
    // A client that negotiates nothing: CR padded, FFh doubled.
    EXPECT_EQ(ReadUntil(caller, "\xff\xff", 2000), kOffers + "bye\r\nx\r" + Byte(0) + "y\xff\xff");
    EXPECT_EQ(ReadToEnd(caller, 200), "") << "the launcher said more after the door ended";
    // Keys went out as typed: the shared socket has Nagle's delay off.
    int noDelay = 0;
    socklen_t len = sizeof noDelay;
    ASSERT_EQ(getsockopt(bbs, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
    EXPECT_EQ(noDelay, 1);
    WriteAll(bbs, "menu");
    EXPECT_EQ(ReadUntil(caller, "menu", 2000), "menu");
    WriteAll(caller, "k");
    EXPECT_EQ(ReadUntil(bbs, "k", 2000), "k");
    close(bbs);
    close(caller);
}

TEST_F(SocketDoor, BadInputIsRefusedOrRunsOnStandardStreams) {
    FakeDoor("echo $$ > \"$REPORT\"\nexit 42\n");
    WriteFile(dir / "plain.txt", "not a socket\n");
    WriteFile(dir / "node1/DORINFO1.DEF",
              "Zephyr BBS\r\nSysop\r\nName\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nLUISA\r\n\r\n\r\n0\r\n5\r\n10\r\n");
    RefusingPort unused;  // held, so that no one else answers there
    const std::string nobody = "127.0.0.1:" + std::to_string(unused.port());
    const std::string door32 = dir / "node1/DOOR32.SYS";
    // ENiGMA's stdio doors and Synchronet's Standard I/O ones: handle -1.
    const std::string none = dir / "none/DOOR32.SYS";
    mkdir((dir / "none").c_str(), 0755);
    WriteFile(none, Door32(-1));
    // WWIV 5: comm type 0 with its own socket's number, open in the door.
    const std::string local = dir / "local/DOOR32.SYS";
    mkdir((dir / "local").c_str(), 0755);
    WriteFile(local, Door32(kHandle, 0));
    enum Pass { kClosed, kFile, kSocket };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Pass pass;  // what descriptor 5 is
        int code;
        const char* says;  // on stderr, or in the trace when the door ran
    };
    const Case cases[] = {
        {"--socket, a file", {"--socket", door32}, kFile, 1, "handle 5: a regular file, not a socket"},
        {"--socket, closed", {"--socket", door32}, kClosed, 1, "handle 5: not open"},
        {"a file, no option", {door32}, kFile, 42, "handle 5 is no socket: the door runs on standard input and output"},
        {"closed, no option",
         {door32},
         kClosed,
         42,
         "handle 5 is not open: the door runs on standard input and output"},
        {"-1, no option", {none}, kClosed, 42, "handle -1 is none: the door runs on standard input and output"},
        {"-1, --socket", {"--socket", none}, kClosed, 1, "handle -1: none (--socket"},
        {"comm type 0, a socket open", {local}, kSocket, 42, "the door runs on standard input and output"},
        {"comm type 0, --socket", {"--socket", local}, kSocket, 1, "--socket: needs comm type 2 (telnet)"},
        {"--socket, DORINFO1.DEF",
         {"--socket", dir / "node1/DORINFO1.DEF"},
         kClosed,
         1,
         "--socket: needs a DOOR32.SYS"},
        {"--connect, nobody listens", {"--connect", nobody, door32}, kClosed, 1, "nothing answers at 127.0.0.1:"},
        {"--connect, no port", {"--connect", "127.0.0.1", door32}, kClosed, 2, "--connect 127.0.0.1: needs HOST:PORT"},
        {"--connect, port 0",
         {"--connect", "127.0.0.1:0", door32},
         kClosed,
         2,
         "--connect 127.0.0.1:0: needs HOST:PORT"},
        {"--telnet alone", {"--telnet", door32}, kClosed, 2, "--telnet: goes with --connect"},
        {"--socket and --connect",
         {"--socket", "--connect", nobody, door32},
         kClosed,
         2,
         "--socket, --connect: they exclude each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((dir / "trace").c_str());
        unlink((dir / "report").c_str());
        std::vector<std::string> argv = {Launcher()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const int file = open((dir / "plain.txt").c_str(), O_RDONLY | O_CLOEXEC);
        const auto [bbsEnd, doorEnd] = TcpPair();
        const int passed = c.pass == kFile ? file : c.pass == kSocket ? doorEnd : -1;
        const auto start = std::chrono::steady_clock::now();
        Launched l(argv, BbsEnv(), passed, kHandle);
        close(file);
        close(doorEnd);
        EXPECT_EQ(l.Wait(6000), c.code) << l.Err();
        if (c.code == 42) {
            // On the standard streams the launcher became the door.
            EXPECT_EQ(ReadFile(dir / "report"), std::to_string(l.pid()) + "\n");
            EXPECT_NE(ReadFile(dir / "trace").find(c.says), std::string::npos) << ReadFile(dir / "trace");
        } else {
            EXPECT_NE(l.Err().find(c.says), std::string::npos) << l.Err();
            EXPECT_FALSE(FileExists(dir / "report"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        close(bbsEnd);
    }
}

// A drop file the launcher cannot use is said so to a caller on a socket
// too, in one line that keeps the reason (and the server's paths) from the
// caller; the sysop reads it on standard error and in the run log.
TEST_F(SocketDoor, ARefusalReachesTheCallerOnTheSocket) {
    const std::string bad = dir / "bad/DOOR32.SYS";
    mkdir((dir / "bad").c_str(), 0755);
    std::string text = Door32(kHandle);
    text.replace(text.find("\r\n20\r\n"), 6, "\r\nhigh\r\n");  // the security level
    WriteFile(bad, text);
    const std::string line = "This door cannot start now; the sysop has been told why.\r\n";

    {  // the socket DOOR32.SYS names
        const auto [bbsEnd, doorEnd] = TcpPair();
        Launched l({Launcher(), bad, "3"}, BbsEnv(), doorEnd, kHandle);
        close(doorEnd);
        EXPECT_EQ(l.Wait(), 1) << l.Err();
        EXPECT_NE(l.Err().find("line 8 (security level)"), std::string::npos) << l.Err();
        EXPECT_EQ(ReadToEnd(bbsEnd, 3000), "\r\n" + line);
        close(bbsEnd);
        const std::string log = ReadFile(dir / "data/applydoor-run.log");
        EXPECT_NE(log.find(" node=3 caller=\"anita\" "), std::string::npos) << log;
        EXPECT_NE(log.find("exit=1 ended=refused at start-up: " + bad + " line 8 (security level)"), std::string::npos)
            << log;
    }
    {  // the BBS's temporary server
        Listener server;
        Launched l({Launcher(), "--connect", "127.0.0.1:" + std::to_string(server.port()), bad, "3"}, BbsEnv());
        const int conn = server.Accept();
        ASSERT_GE(conn, 0) << l.Err();
        EXPECT_EQ(ReadToEnd(conn, 3000), "\r\n" + line);
        close(conn);
        EXPECT_EQ(l.Wait(), 1) << l.Err();
    }
}

// A server that is still starting when the launcher comes is waited for.
TEST_F(SocketDoor, ConnectWaitsForAServerThatStartsLate) {
    FakeDoor("printf hello\n");
    // The server's port, refused until it listens.
    RefusingPort server;
    Launched launcher({Launcher(), "--connect", "127.0.0.1:" + std::to_string(server.port()), dir / "node1/DOOR32.SYS"},
                      BbsEnv());
    // The server comes up 700 ms after the launcher (the launcher tries for 3 s).
    usleep(700 * 1000);
    ASSERT_TRUE(launcher.Children().empty()) << "the door started before the connection";
    ASSERT_TRUE(server.Listen());
    const int conn = server.Accept();
    ASSERT_GE(conn, 0) << launcher.Err();
    // Raw bytes: no offers on a --connect link.
    EXPECT_EQ(ReadToEnd(conn, 3000), "hello");
    EXPECT_EQ(launcher.Wait(), 0) << launcher.Err();
    EXPECT_NE(ReadFile(dir / "trace").find("(raw bytes)"), std::string::npos);
    close(conn);
}

// Garbage and random telnet commands from the client: the door gets the
// data and nothing else, the line carries nothing but negotiation answers
// and the door's own output, and the launcher ends with the connection.
TEST_F(SocketDoor, GarbageAndRandomCommandsOnTheSocket) {
    FakeDoor("printf READY\nexec cat > \"$REPORT\"\n");
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bool structured = seed % 2 == 1;
        std::mt19937 rng(static_cast<unsigned>(seed));
        // Structured: whole commands of every kind between data whose
        // passage is known; otherwise bytes of any value, FFh often.
        std::string wire, door;
        while (wire.size() < 3000) {
            if (!structured) {
                const unsigned r = rng() % 6;
                wire += Byte(r < 2   ? 0xFF
                             : r < 3 ? 0xF0 + static_cast<int>(rng() % 16)
                                     : static_cast<int>(rng() % 256));
                continue;
            }
            switch (rng() % 7) {
            case 0: {  // data, no CR, LF, NUL or FFh
                const int b = 1 + static_cast<int>(rng() % 253);
                if (b == '\r' || b == '\n') break;
                wire += Byte(b);
                door += Byte(b);
                break;
            }
            case 1:  // CR LF is one CR; CR NUL goes on, for the door's key decoder
                if (rng() % 2) {
                    wire += "\r\n";
                    door += "\r";
                } else {
                    wire += std::string("\r") + Byte(0);
                    door += std::string("\r") + Byte(0);
                }
                break;
            case 2:
                wire += "\xff\xff";
                door += "\xff";
                break;
            case 3:
                wire += Byte(0xFF) + Byte(0xFB + static_cast<int>(rng() % 4)) + Byte(static_cast<int>(rng() % 256));
                break;
            case 4: wire += Byte(0xFF) + Byte(0xF1 + static_cast<int>(rng() % 9)); break;
            case 5: {
                wire += Byte(0xFF) + Byte(0xFA) + Byte(static_cast<int>(rng() % 255));
                for (unsigned n = rng() % 10; n > 0; --n) {
                    const int b = static_cast<int>(rng() % 256);
                    wire += b == 0xFF ? "\xff\xff" : Byte(b);
                }
                wire += "\xff\xf0";
                break;
            }
            default:
                wire += "\x1b[A";
                door += "\x1b[A";
                break;
            }
        }
        // At most one answer per IAC and verb on the wire.
        int requests = 0;
        for (size_t i = 0; i + 1 < wire.size(); ++i)
            if (static_cast<uint8_t>(wire[i]) == 0xFF && static_cast<uint8_t>(wire[i + 1]) >= 0xFB) ++requests;
        const auto [bbs, caller] = TcpPair();
        unlink((dir / "report").c_str());
        Launched launcher({Launcher(), dir / "node1/DOOR32.SYS"}, BbsEnv(), bbs, kHandle);
        close(bbs);
        std::string line = ReadUntil(caller, "READY");
        ASSERT_NE(line.find("READY"), std::string::npos) << launcher.Err();
        for (size_t at = 0; at < wire.size();) {
            const size_t n = 1 + rng() % 64;
            WriteAll(caller, wire.substr(at, n));
            at += n;
        }
        if (structured) {
            EXPECT_TRUE(WaitUntil(
                [&] { return FileExists(dir / "report") && ReadFile(dir / "report").size() >= door.size(); }));
            EXPECT_EQ(ReadFile(dir / "report"), door);
        }
        line += ReadToEnd(caller, 300);
        const auto start = std::chrono::steady_clock::now();
        shutdown(caller, SHUT_WR);
        EXPECT_EQ(launcher.Wait(1000), 128 + SIGHUP) << launcher.Err();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        line += ReadToEnd(caller, 500);
        int negotiations = 0;
        EXPECT_EQ(TelnetData(line, negotiations), "READY");
        EXPECT_LE(negotiations, 4 + requests);
        close(caller);
    }
}

// Where APPLY_SCREEN does not say, the launcher asks the socket caller's
// terminal for its height before it makes the door's pseudo-terminal, and
// makes it that tall. Keys typed meanwhile reach the door in order; the
// answer does not, whenever it comes (late, split) and however a key that
// begins like one goes on. The door here says its terminal's size and
// what it read.
TEST_F(SocketDoor, ThePseudoTerminalHasTheRowsTheCallerAnswers) {
    WriteFile(dir / "fakedoor", "#!/bin/sh\nprintf 'size:%s:' \"$(stty size)\"\nhead -c \"$KEYS\"\nprintf ':end'\n");
    chmod((dir / "fakedoor").c_str(), 0755);
    const std::string query = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u";
    const struct {
        const char* name;
        const char* screen;             // the configuration's APPLY_SCREEN line
        std::vector<std::string> sent;  // once the query came; the second and third well after the wait
        const char* size;               // stty's
        const char* keys;               // what the door read
    } cases[] = {
        {"answers 40 rows, keys around the answer", "", {"ab\x1b[40;80Rcd"}, "40 80", "abcd"},
        {"answers 50 rows", "", {"\x1b[50;80R"}, "50 80", ""},
        {"answers late, split", "", {"ab", "\x1b[40", ";80Rcd"}, "25 80", "abcd"},
        {"never answers, an arrow key", "", {"a\x1b[A\x1b[1;5Dz"}, "25 80", "a\x1b[A\x1b[1;5Dz"},
        {"answers past 255 rows", "", {"\x1b[300;80Rab"}, "25 80", "ab"},
        {"APPLY_SCREEN says: not asked", "APPLY_SCREEN=80x43\n", {"ab"}, "43 80", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "data/applydoor.conf", std::string(c.screen) + "door=" + (dir / "fakedoor") + "\n");
        const auto [bbs, caller] = TcpPair();
        Env env = BbsEnv();
        env.push_back({"KEYS", std::to_string(std::string(c.keys).size())});
        Launched launcher({Launcher(), dir / "node1/DOOR32.SYS"}, env, bbs, kHandle);
        close(bbs);
        std::string wire;
        if (std::string(c.screen).empty()) {
            wire = ReadUntil(caller, query, 5000);
            // The offers, then the query, before anything of the door's.
            EXPECT_EQ(wire, kOffers + query) << launcher.Err();
        }
        for (size_t i = 0; i < c.sent.size(); ++i) {
            if (i == 1) wire += ReadUntil(caller, "size:", 5000);  // the door started: the wait is over
            if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            WriteAll(caller, c.sent[i]);
        }
        wire += ReadUntil(caller, ":end", 5000);
        EXPECT_EQ(launcher.Wait(), 0) << launcher.Err();
        int negotiations = 0;
        const std::string data = TelnetData(wire, negotiations);
        const size_t at = data.find("size:");
        EXPECT_EQ(at == std::string::npos ? data : data.substr(at),
                  std::string("size:") + c.size + ":" + c.keys + ":end")
            << data;
        close(caller);
    }
}

// A caller gone while the launcher asks its terminal (before the query goes
// out, or after): the door, once started, gets the hang-up as from a caller
// gone later, and nothing else does.
TEST_F(SocketDoor, ACallerGoneWhileAskedIsTheDoorsHangUp) {
    WriteFile(dir / "fakedoor", "#!/bin/sh\nexec sleep 30\n");
    chmod((dir / "fakedoor").c_str(), 0755);
    WriteFile(dir / "data/applydoor.conf", "door=" + (dir / "fakedoor") + "\n");
    for (const bool queried : {false, true}) {
        SCOPED_TRACE(queried ? "after the query came" : "before it went out");
        const auto [bbs, caller] = TcpPair();
        const linger abort = {1, 0};
        setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        if (!queried) close(caller);
        Launched launcher({Launcher(), dir / "node1/DOOR32.SYS"}, BbsEnv(), bbs, kHandle);
        close(bbs);
        if (queried) {
            EXPECT_NE(ReadUntil(caller, "\x1b[6n\x1b[u", 5000).find("\x1b[6n"), std::string::npos) << launcher.Err();
            close(caller);
        }
        EXPECT_EQ(launcher.Wait(5000), 128 + SIGHUP) << launcher.Err();
    }
}
