// No caller holds a node: a screen of any height, a caller who reads
// nothing (on a terminal, a pipe or a socket), a telnet negotiation flood,
// closed standard descriptors and a signal at any moment of the start-up
// all let the door end, with the run's log line, and leave no process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tests/tools/runner.h"
#include "tests/tools/socket_bbs.h"

using namespace testsupport;
using namespace toolstest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHandle = 5;  // the descriptor a socket BBS leaves open for the door

const char* const kPrompts[] = {"Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// Watches a door whose output has just stalled until it ends: the seconds
// that took, and its peak memory meanwhile.
struct Stall {
    bool ended = false;
    double seconds = 0;
    long peakKb = -1;
};
Stall WatchStall(pid_t door, int timeoutMs) {
    Stall stall;
    const auto from = Clock::now();
    stall.ended = WaitUntil(
        [&] {
            stall.peakKb = std::max(stall.peakKb, PeakRssKb(door));
            return Ended(door);
        },
        timeoutMs);
    stall.seconds = Since(from);
    return stall;
}

// A line of /proc/PID/status: "SigCgt", "SigBlk", ...
unsigned long long StatusMask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

std::string ExeOf(pid_t pid) {
    char buf[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The telnet commands (IAC, verb, option) among what the relay sent.
std::vector<std::string> TelnetCommands(const std::string& wire) {
    std::vector<std::string> commands;
    for (size_t i = 0; i + 1 < wire.size(); ++i) {
        if (static_cast<uint8_t>(wire[i]) != 0xFF) continue;
        if (static_cast<uint8_t>(wire[i + 1]) == 0xFF) {
            ++i;  // a data byte FFh
            continue;
        }
        commands.push_back(wire.substr(i, 3));
        i += 2;
    }
    return commands;
}

// The launcher as a stdio door whose terminal is a pair of pipes: the keys
// go in through one, the screen comes out of the other, which holds one page
// (4096 bytes), so the test knows to the byte how much more it takes.
class PipeDoor {
public:
    PipeDoor(const std::vector<std::string>& argv, const Env& env) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        pid_ = fork();
        if (pid_ == 0) {
            for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            ExecAsBbs(argv, env);
        }
        close(in[0]);
        close(out[1]);
        keys_ = in[1];
        screen_ = out[0];
        fcntl(screen_, F_SETFL, O_NONBLOCK);
    }
    ~PipeDoor() {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(keys_);
        close(screen_);
    }
    PipeDoor(const PipeDoor&) = delete;
    PipeDoor& operator=(const PipeDoor&) = delete;

    pid_t pid() const { return pid_; }
    void Send(const std::string& keys) { EXPECT_EQ(write(keys_, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads the screen until `needle` has come, then until nothing more
    // comes for a moment: the pipe is empty and the door waits for a key.
    bool ReadThrough(const std::string& needle, int timeoutMs = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        bool seen = false;
        for (;;) {
            pollfd p{screen_, POLLIN, 0};
            const int ready = poll(&p, 1, seen ? 100 : 20);
            char buf[4096];
            const ssize_t n = ready > 0 ? read(screen_, buf, sizeof buf) : 0;
            if (n > 0) screenText_.append(buf, static_cast<size_t>(n));
            seen = screenText_.find(needle) != std::string::npos;
            if (seen && n <= 0) return true;
            if (Clock::now() > end) return false;
        }
    }
    // Puts `count` bytes of its own into the empty screen pipe.
    void Occupy(size_t count) {
        const std::string filler(count, '.');
        const int fd = open(("/proc/self/fd/" + std::to_string(screen_)).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, filler.data(), filler.size()), ssize_t(filler.size()));
        close(fd);
    }
    const std::string& Screen() const { return screenText_; }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int keys_ = -1, screen_ = -1;
    bool reaped_ = false;
    std::string screenText_;
};

class HeldNode : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "data").c_str(), 0755);
        Conf("");
        // DOOR32.SYS as a socket BBS writes it; without a socket on handle 5
        // the door runs on the standard streams.
        WriteFile(dir / "door32.sys",
                  "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nAna Perez\r\nanita\r\n20\r\n30\r\n1\r\n3\r\n");
    }

    void Conf(const std::string& extra) { WriteFile(dir / "data/applydoor.conf", "APPLY_SCREEN=80x25\n" + extra); }

    Env BbsEnv() { return {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"}, {"APPLY_CHARSET", "utf8"}}; }

    SessionOptions LauncherOnTerminal(std::vector<std::string> args = {}) {
        SessionOptions o;
        o.argv = {Launcher()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.argv.push_back(dir / "door32.sys");
        o.env = {{"APPLY_RUN_CONFIG", dir / "data/applydoor.conf"},
                 {"APPLY_CHARSET", "utf8"},
                 {"APPLY_IDLE_SECONDS", ""},
                 {"APPLY_TIME_LIMIT", ""},
                 {"APPLY_SCREEN", ""}};
        o.cursorRow = 1;
        o.cursorColumn = 1;
        return o;
    }

    std::string Log() { return FileExists(LogPath()) ? ReadFile(LogPath()) : ""; }
    std::string LogPath() { return dir / "data/applydoor-run.log"; }
    // The log once it holds `lines` whole lines.
    std::string LogOf(size_t lines) {
        std::string text;
        WaitUntil([&] {
            text = Log();
            return Count(text, "\n") >= lines && text.back() == '\n';
        });
        return text;
    }

    TempDir dir;
};

}  // namespace

// The console counts rows in bytes: a screen of 255 rows (or more, cut to
// 255) reaches the form, and the caller's hang-up ends it.
TEST_F(HeldNode, AScreenOfEveryHeightTheConsoleCountsStartsTheFormAndAHangUpEndsIt) {
    enum class Program { Local, Launcher };
    for (const Program program : {Program::Local, Program::Launcher}) {
        for (const char* screen : {"40x255", "40x1000", "80x255", "80x204"}) {
            SCOPED_TRACE(std::string(program == Program::Local ? "applylocal " : "the launcher ") + screen);
            SessionOptions o = LauncherOnTerminal();
            if (program == Program::Local) {
                o.argv = {BuildDir() + "/applylocal"};
                o.cwd = dir.path();
            }
            o.env.push_back({"APPLY_SCREEN", screen});
            PtySession s(o);
            ASSERT_TRUE(s.WaitFor("Handle:", 10000)) << s.Output().size() << " bytes shown";
            s.CloseTerminal();
            EXPECT_EQ(s.WaitExit(5000), 255);
        }
    }
}

// A caller whose terminal takes none of the door's output for the idle
// limit is gone: the door ends as at a hang-up, within a second of the
// limit, and writes nothing.
TEST_F(HeldNode, ATerminalThatTakesNothingForTheIdleLimitIsAHangUp) {
    PtySession s(LauncherOnTerminal({"--idle", "3"}));
    ASSERT_TRUE(s.WaitFor("Handle:")) << s.Output();
    ASSERT_GT(FillOutput(s.pid()), 0u) << "cannot reach the door's terminal";
    s.Send("x");  // its echo waits for room that never comes
    const Stall stall = WatchStall(s.pid(), 8000);
    ASSERT_TRUE(stall.ended) << "the door still runs";
    std::cout << "the door ended " << stall.seconds << " s after its output stalled (limit 3 s); its peak RSS "
              << stall.peakKb << " kB\n";
    EXPECT_GT(stall.seconds, 2.7);
    EXPECT_LT(stall.seconds, 4.0);
    EXPECT_EQ(s.WaitExit(), 255);
    EXPECT_NE(LogOf(1).find(" exit=255 ended=hung up\n"), std::string::npos) << Log();
    EXPECT_FALSE(FileExists(dir / "data/applys.txt"));
}

// The last answer is in and the block written when the thanks find no room:
// the caller is as gone as above, and the run is logged as saved, then hung
// up.
TEST_F(HeldNode, ACallerWhoStopsReadingOnceTheBlockIsWrittenHasItSaved) {
#ifdef APPLY_EMULATED
    GTEST_SKIP() << "qemu-user stretches the door's writes past the stall's timing";
#endif
    Conf("APPLY_SCREEN=80x50\n");  // no scroll: the last Enter echoes as a line end alone
    const std::vector<std::string> argv = {Launcher(), "--idle", "3", dir / "door32.sys"};
    // The bytes the door sends for the last Enter, before the thanks.
    size_t echo = 0;
    {
        PipeDoor door(argv, BbsEnv());
        for (int q = 0; q < 7; ++q) {
            ASSERT_TRUE(door.ReadThrough(kPrompts[q])) << door.Screen();
            door.Send("a\r");
        }
        ASSERT_TRUE(door.ReadThrough(kPrompts[7])) << door.Screen();
        const size_t before = door.Screen().size();
        door.Send("\r");
        ASSERT_TRUE(door.ReadThrough("Wait for response.")) << door.Screen();
        echo = door.Screen().find("Your Apply", before) - before;
        EXPECT_EQ(door.Wait(), 0);
        unlink((dir / "data/applys.txt").c_str());
        unlink(LogPath().c_str());
    }
    ASSERT_LT(echo, 1000u);
    PipeDoor door(argv, BbsEnv());
    for (int q = 0; q < 7; ++q) {
        ASSERT_TRUE(door.ReadThrough(kPrompts[q])) << door.Screen();
        door.Send("a\r");
    }
    ASSERT_TRUE(door.ReadThrough(kPrompts[7])) << door.Screen();
    door.Occupy(4096 - echo - 2);  // room for the echo (and a warning BEL), not for the thanks
    door.Send("\r");
    const Stall stall = WatchStall(door.pid(), 8000);
    ASSERT_TRUE(stall.ended) << "the door still runs";
    std::cout << "the door ended " << stall.seconds << " s after its output stalled (limit 3 s)\n";
    EXPECT_GT(stall.seconds, 2.7);
    EXPECT_LT(stall.seconds, 4.0);
    EXPECT_EQ(door.Wait(), 255);
    EXPECT_NE(LogOf(1).find(" exit=255 ended=saved, then hung up at="), std::string::npos) << Log();
    const std::string block = ReadFile(dir / "data/applys.txt");
    EXPECT_NE(block.find("- End Of Apply Of: a -\r\n"), std::string::npos) << block;
}

// The same caller on a socket: the relay queues a bounded amount, so the
// door's writes wait as on a terminal, and the door, the relay and every
// process of theirs are gone within a second of the limit.
TEST_F(HeldNode, ASocketCallerWhoReadsNothingIsGoneAfterTheIdleLimit) {
    // A local stream socket: its buffers are of a fixed size, so once full
    // they stay full (TCP's would grow and shrink behind the test's back).
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int bbs = pair[0], caller = pair[1];
    Launched launcher({Launcher(), "--idle", "3", dir / "door32.sys"}, BbsEnv(), bbs, kHandle);
    close(bbs);
    ASSERT_NE(ReadUntil(caller, "Handle:").find("Handle:"), std::string::npos) << launcher.Err();
    const std::vector<pid_t> door = launcher.Children();
    ASSERT_EQ(door.size(), 1u);
    const long relayBefore = RssKb(launcher.pid());
    const size_t filled = FillOutput(door[0]);
    ASSERT_GT(filled, 0u);
    WriteAll(caller, "x");
    const Stall stall = WatchStall(door[0], 10000);
    ASSERT_TRUE(stall.ended) << "the door still runs";
    const long relayPeak = PeakRssKb(launcher.pid());
    std::cout << "the door ended " << stall.seconds << " s after its output stalled (limit 3 s), " << filled / 1024
              << " kB on the way; relay RSS " << relayBefore << " kB at the first question, peak " << relayPeak
              << " kB; the door's peak " << stall.peakKb << " kB\n";
    EXPECT_GT(stall.seconds, 2.7);
    EXPECT_LT(stall.seconds, 4.0);
    EXPECT_EQ(launcher.Wait(1500), 255) << launcher.Err();
    EXPECT_LT(relayPeak - relayBefore, 4096) << "the relay's queue grew with what the caller did not read";
    EXPECT_NE(LogOf(1).find(" exit=255 ended=hung up\n"), std::string::npos) << Log();
    for (pid_t p : door) EXPECT_FALSE(Alive(p));
    close(caller);
}

// A caller who floods the relay with telnet negotiation and reads nothing:
// a refused option is refused once, answers that are due wait for the
// caller while the relay stops reading, and the relay's memory stays flat.
TEST_F(HeldNode, ATelnetNegotiationFloodLeavesTheRelaysMemoryFlat) {
    const struct {
        const char* name;
        std::string request;
        std::string answer;    // the commands it may be answered with
        size_t answersAtMost;  // on the wire, however long the flood
    } cases[] = {
        {"IAC DO 99 again and again: an option the relay refuses", std::string("\xff\xfd\x63", 3),
         std::string("\xff\xfc\x63", 3), 1},
        {"IAC DONT ECHO, IAC DO ECHO again and again: each one a change", std::string("\xff\xfe\x01\xff\xfd\x01", 6),
         std::string("\xff\xfc\x01\xff\xfb\x01", 6), ~size_t{0}},
    };
    constexpr size_t kFlood = 32u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [bbs, caller] = TcpPair();
        Launched launcher({Launcher(), dir / "door32.sys"}, BbsEnv(), bbs, kHandle);
        close(bbs);
        std::string wire = ReadUntil(caller, "Handle:");
        ASSERT_NE(wire.find("Handle:"), std::string::npos) << launcher.Err();
        const long before = RssKb(launcher.pid());
        std::string block;
        while (block.size() < 65536) block += c.request;
        fcntl(caller, F_SETFL, O_NONBLOCK);
        size_t sent = 0;
        auto quietSince = Clock::now();
        while (sent < kFlood && Since(quietSince) < 1.0) {
            // One unbroken stream of requests: a partial send goes on where it stopped.
            const size_t at = sent % block.size();
            const ssize_t n = send(caller, block.data() + at, block.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                quietSince = Clock::now();
            } else {
                pollfd p{caller, POLLOUT, 0};
                poll(&p, 1, 50);
            }
        }
        const long peak = PeakRssKb(launcher.pid());
        std::cout << c.name << ": " << sent / 1024 << " kB sent unread; relay RSS " << before << " kB before, peak "
                  << peak << " kB\n";
        EXPECT_LT(peak - before, 8192) << "the relay's memory grew with the flood";
        // What the relay sent meanwhile: the door's screen (the bar's clock)
        // and answers, no other command.
        fcntl(caller, F_SETFL, 0);
        const std::vector<std::string> commands = TelnetCommands(ReadToEnd(caller, 300));
        size_t answers = 0;
        for (const std::string& command : commands) {
            EXPECT_NE(c.answer.find(command), std::string::npos) << ::testing::PrintToString(command);
            ++answers;
        }
        EXPECT_GE(answers, 1u);
        EXPECT_LE(answers, c.answersAtMost);
        const std::vector<pid_t> door = launcher.Children();
        shutdown(caller, SHUT_WR);
        EXPECT_EQ(launcher.Wait(3000), 255) << launcher.Err();
        for (pid_t p : door) EXPECT_FALSE(Alive(p));
        close(caller);
    }
}

// Started with standard descriptors closed, the launcher puts /dev/null in
// their place before it opens anything: the report pipe and the door's own
// pipes stay clear of them, and the run is logged as it ended.
TEST_F(HeldNode, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    const struct {
        const char* name;
        const char* closes;
        bool answers;  // the caller can type: the form is answered
        int code;
        const char* ending;
    } cases[] = {
        {"standard error closed", "2>&-", true, 0, " exit=0 ended=saved at="},
        {"standard input closed: no caller", "0<&-", false, 255, " exit=255 ended=hung up\n"},
        {"all three closed", "0<&- 1>&- 2>&-", false, 255, " exit=255 ended=hung up\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(LogPath().c_str());
        unlink((dir / "data/applys.txt").c_str());
        SessionOptions o = LauncherOnTerminal();
        // The terminal stays open on descriptor 9, so that it is not hung up
        // when the last of 0 to 2 closes.
        o.argv.insert(o.argv.begin(), {"/bin/sh", "-c", std::string("exec \"$@\" 9<&0 ") + c.closes, "sh"});
        PtySession s(o);
        if (c.answers) {
            for (const char* prompt : kPrompts) {
                ASSERT_TRUE(s.WaitFor(prompt)) << s.Output();
                s.Send("z\r");
            }
        }
        EXPECT_EQ(s.WaitExit(5000), c.code) << s.Output();
        EXPECT_NE(LogOf(1).find(c.ending), std::string::npos) << Log();
        EXPECT_EQ(FileExists(dir / "data/applys.txt"), c.answers);
    }
}

// A BBS that ends the run at once: SIGHUP or SIGTERM at any moment from the
// launcher's start on gives exit code 255 and the run's log line, on a
// terminal and on a socket. The launcher catches them itself from the start
// (before it becomes or starts the door).
TEST_F(HeldNode, ASignalAtAnyMomentOfTheStartGivesTheLogLineAnd255) {
#ifdef APPLY_EMULATED
    GTEST_SKIP()
        << "under qemu-user the launcher's first milliseconds, which these trials step through, last far longer";
#endif
    constexpr int kTrials = 20;
    for (const bool socketCaller : {false, true}) {
        for (const int sig : {SIGHUP, SIGTERM}) {
            SCOPED_TRACE(std::string(socketCaller ? "socket, " : "terminal, ") + strsignal(sig));
            unlink(LogPath().c_str());
            int wrong = 0, caughtByTheLauncher = 0;
            for (int trial = 0; trial < kTrials; ++trial) {
                const int delayUs = trial * 1500;  // from the launcher's first moments to past the door's start
                int code = kTimedOut;
                pid_t pid = -1;
                const auto signalled = [&] {
                    return WaitUntil([&] { return (StatusMask(pid, "SigCgt") & (1ull << (sig - 1))) != 0; });
                };
                if (socketCaller) {
                    const auto [bbs, caller] = TcpPair();
                    Launched l({Launcher(), dir / "door32.sys"}, BbsEnv(), bbs, kHandle);
                    close(bbs);
                    pid = l.pid();
                    EXPECT_TRUE(signalled());
                    caughtByTheLauncher += ExeOf(pid) == Launcher();
                    usleep(delayUs);
                    kill(pid, sig);
                    code = l.Wait(5000);
                    for (pid_t p : l.Children()) EXPECT_FALSE(Alive(p));
                    close(caller);
                } else {
                    PtySession s(LauncherOnTerminal());
                    pid = s.pid();
                    EXPECT_TRUE(signalled());
                    caughtByTheLauncher += ExeOf(pid) == Launcher();
                    usleep(delayUs);
                    s.Signal(sig);
                    code = s.WaitExit(5000);
                }
                if (code != 255) ++wrong;
                EXPECT_EQ(code, 255) << "signal " << delayUs << " us after the launcher's start";
                EXPECT_EQ(Count(LogOf(trial + 1), " exit=255 ended=hung up\n"), size_t(trial + 1))
                    << "signal " << delayUs << " us after the launcher's start\n"
                    << Log();
            }
            EXPECT_EQ(wrong, 0) << wrong << " of " << kTrials << " runs did not end as a hang-up";
            // Seen catching them before the door took over: the launcher's own doing.
            EXPECT_GT(caughtByTheLauncher, 0);
        }
    }
}
