// The block appended to applys.txt: exact bytes after each kind of existing
// file, and whole blocks only, each block once, whatever goes wrong while it
// is written (a failing or short write, a file-size limit, a node killed at
// any step, many nodes at once with or without the lock).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "form/application.h"
#include "platform/posix/dos_files.h"
#include "tests/support/applys.h"
#include "tests/support/session.h"
#include "tests/support/syscall_stop.h"
#include "tests/support/text.h"

using testsupport::CheckWholeBlocks;
using testsupport::FileExists;
using testsupport::ParseApplys;
using testsupport::ReadFile;
using testsupport::SyscallEvent;
using testsupport::SyscallStop;
using testsupport::TempDir;
using testsupport::WriteFile;

using testsupport::P;

namespace {

Application Answers(const std::string& handle) {
    Application a;
    a.handle = P(handle);
    a.nombre = P("Juan P\xA4rez");  // CP437 ñ
    a.tel = P("555-0101");
    a.board = P("La Cueva");
    a.grupos = P("ninguno");
    a.oficio = P("sysop");
    a.razones = P("porque s\xA1");
    a.otros = P("");
    return a;
}

// The block as a reader of the file expects it, written out independently.
std::string Block(const Application& a) {
    auto s = [](const PString& p) { return std::string(reinterpret_cast<const char*>(p.Data()), p.Length()); };
    std::string b = std::string(55, '-') + "\r\n";
    const std::pair<const char*, const PString*> lines[] = {
        {"Handle:", &a.handle}, {"Nombre:", &a.nombre}, {"Tel:", &a.tel},         {"Board:", &a.board},
        {"Grupos:", &a.grupos}, {"Oficio:", &a.oficio}, {"Razones:", &a.razones}, {"Otros:", &a.otros},
    };
    for (const auto& [label, answer] : lines) b += std::string(label) + "\r\n" + s(*answer) + "\r\n";
    return b + "- End Of Apply Of: " + s(a.handle) + " -\r\n";
}

// Runs one append under a host fault; a run that does not stop exits 0.
void AppendWithFault(const DosFaults& fault) {
    dosFaults = fault;
    AppendApplication(Answers("x"));
    _exit(0);
}

DosFaults Fault(const char* text) {
    DosFaults f;
    EXPECT_TRUE(DosParseFault(text, f)) << text;
    return f;
}

// A node that cannot have the lock: the file system answers ENOLCK.
const DosFaults kNoLock{DosOp::Lock, ENOLCK, 0, -1};

// RLIMIT_FSIZE for this process (a forked child's), SIGXFSZ left at its
// default: a write past the limit ends the process.
void LimitFileSize(rlim_t bytes) {
    const struct rlimit r = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &r);
}

class LogBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        runtimeFiles.pendingIoError = 0;
        dosFaults = DosFaults{};
    }
    void TearDown() override { EXPECT_EQ(chdir(oldCwd), 0); }
    TempDir dir;
    char oldCwd[4096] = {};
};

// Without the lock the tail is left as it is: another node may be
// appending right then, and its block would be what the cut takes.
TEST_F(LogBlockTest, ExistingContentsToExactBytes) {
    const Application a = Answers("Zorro");
    const std::string block = Block(a);
    const std::string z = "\x1A";
    const std::string long200(200, 'x');
    struct Case {
        const char* what;
        bool exists;
        std::string before;
        std::string after;
        bool locked = true;
    } cases[] = {
        {"no file", false, "", block},
        {"empty file", true, "", block},
        {"ends in Ctrl-Z", true, "old\r\n" + z, "old\r\n" + block},
        {"Ctrl-Z is the 4th of 10 bytes", true, "abc" + z + "defghi", "abc" + block},
        {"two Ctrl-Z: cut at the first", true, "ab" + z + "cd" + z, "ab" + block},
        {"Ctrl-Z 129 bytes before the end stays", true, z + std::string(128, 'y'), z + std::string(128, 'y') + block},
        {"Ctrl-Z 128 bytes before the end is cut", true, "w" + z + std::string(127, 'y'), "w" + block},
        {"long file with Ctrl-Z at its end", true, long200 + z, long200 + block},
        {"no final line end", true, "tail", "tail" + block},
        {"an earlier block", true, block, block + block},
        {"no lock: a final Ctrl-Z stays", true, "old\r\n" + z, "old\r\n" + z + block, false},
        {"no lock: a Ctrl-Z inside stays", true, "abc" + z + "defghi", "abc" + z + "defghi" + block, false},
        {"no lock, no file", false, "", block, false},
    };
    for (const Case& c : cases) {
        unlink("applys.txt");
        if (c.exists) WriteFile("applys.txt", c.before);
        dosFaults = c.locked ? DosFaults{} : kNoLock;
        AppendApplication(a);
        EXPECT_EQ(runtimeFiles.pendingIoError, 0) << c.what;
        EXPECT_EQ(ReadFile("applys.txt"), c.after) << c.what;
        EXPECT_EQ(applicationLog.file.state, FileState::Closed) << c.what;
    }
}

TEST_F(LogBlockTest, EmptyAnswersLeaveEmptyLinesAndTwoSpacesInTheLastLine) {
    AppendApplication(Application{});
    std::string expected = std::string(55, '-') + "\r\n";
    for (const char* label : {"Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"})
        expected += std::string(label) + "\r\n\r\n";
    expected += "- End Of Apply Of:  -\r\n";
    EXPECT_EQ(ReadFile("applys.txt"), expected);
}

TEST_F(LogBlockTest, LongestAnswersAreWrittenWhole) {
    Application a = Answers(std::string(126, 'h'));
    a.razones = P(std::string(126, '\xDB'));
    AppendApplication(a);
    EXPECT_EQ(ReadFile("applys.txt"), Block(a));
}

// A log past what a 32-bit signed position holds (sparse here).
TEST_F(LogBlockTest, HugeLogIsCutAndAppendedAtItsEnd) {
    const off_t size = off_t{3} << 30;
    const int fd = open("applys.txt", O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, "x\x1A", 2, size - 2), 2);
    AppendApplication(Answers("big"));
    EXPECT_EQ(runtimeFiles.pendingIoError, 0);
    const std::string block = Block(Answers("big"));
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, size - 1 + static_cast<off_t>(block.size()));
    std::string tail(block.size() + 1, '\0');
    ASSERT_EQ(pread(fd, tail.data(), tail.size(), size - 2), static_cast<ssize_t>(tail.size()));
    EXPECT_EQ(tail, "x" + block);
    close(fd);
}

// Failures end the process with the error number as its exit code; the file
// keeps what it had.
TEST_F(LogBlockTest, FailuresStopWithTheirNumber) {
    struct Case {
        const char* what;
        std::string fault;  // injected host fault, or empty
        bool readOnly;
        bool directory;
        int code;
    } cases[] = {
        {"read-only file", "", true, false, 5},
        {"a directory named applys.txt", "", false, true, 5},
        {"no free handle", "open:EMFILE", false, false, 4},
        {"write-protected disk", "open:EROFS", false, false, 150},
        {"general failure on write", "write:EIO", false, false, 162},
        {"drive not ready on write", "write:ENXIO", false, false, 152},
    };
    for (const Case& c : cases) {
        std::system("rm -rf applys.txt");
        if (c.directory) {
            mkdir("applys.txt", 0755);
        } else {
            WriteFile("applys.txt", "before\r\n");
            if (c.readOnly) chmod("applys.txt", 0444);
        }
        DosFaults fault;
        if (!c.fault.empty()) {
            ASSERT_TRUE(DosParseFault(c.fault.c_str(), fault));
        }
        EXPECT_EXIT(AppendWithFault(fault), ::testing::ExitedWithCode(c.code), "") << c.what;
        if (!c.directory) {
            EXPECT_EQ(ReadFile("applys.txt"), "before\r\n") << c.what;
        }
    }
}

// What is no file (a named pipe, which would swallow the block, with or
// without a reader; a socket) is refused like a directory, at once: the
// open neither blocks nor reaches anything.
TEST_F(LogBlockTest, PipesAndSocketsAreRefusedWith5) {
    struct Case {
        const char* what;
        bool socket;
        bool reader;  // a process keeps the pipe open for reading
    } cases[] = {{"named pipe", false, false}, {"named pipe with a reader", false, true}, {"socket", true, false}};
    for (const Case& c : cases) {
        std::system("rm -rf applys.txt");
        int listener = -1, reader = -1;
        if (c.socket) {
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            snprintf(addr.sun_path, sizeof addr.sun_path, "applys.txt");
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << c.what;
            ASSERT_EQ(listen(listener, 4), 0);
        } else {
            ASSERT_EQ(mkfifo("applys.txt", 0660), 0) << c.what;
            if (c.reader) reader = open("applys.txt", O_RDONLY | O_NONBLOCK);
        }
        const auto append = [] {
            alarm(5);  // an open or write that blocks ends the child by SIGALRM
            AppendWithFault(DosFaults{});
        };
        EXPECT_EXIT(append(), ::testing::ExitedWithCode(5), "") << c.what;
        if (reader >= 0) {
            char buf[64];
            EXPECT_LE(read(reader, buf, sizeof buf), 0) << c.what << ": the block went into the pipe";
            close(reader);
        }
        if (listener >= 0) close(listener);
    }
}

// A failed or short write leaves nothing of the block, whatever stops it
// (the block is written in one piece and, with the lock held, a part that
// got in is taken back), a failed commit takes the block back too, and a
// block that cannot fit under the file-size limit is not begun: the file is
// as before, its earlier blocks whole, and the run stops with the error.
TEST_F(LogBlockTest, FailedWritesLeaveOnlyWholeBlocks) {
    const std::string before = Block(Answers("uno")) + Block(Answers("dos"));
    const size_t blockSize = Block(Answers("x")).size();
    struct Case {
        const char* what;
        DosFaults fault;
        bool locked;
        long sizeLimit;  // RLIMIT_FSIZE, bytes past the earlier blocks; -1 none
        int code;
    } cases[] = {
        {"full disk: 100 bytes of room", Fault("write:ENOSPC:0:100"), true, -1, 101},
        {"quota: no room at all", Fault("write:EDQUOT:0:0"), true, -1, 101},
        {"file too big after 150 bytes", Fault("write:EFBIG:0:150"), true, -1, 101},
        {"general failure on the write", Fault("write:EIO"), true, -1, 162},
        {"the commit fails", Fault("commit:EIO"), true, -1, 162},
        {"the commit finds the disk full", Fault("commit:ENOSPC"), true, -1, 101},
        {"the file-size limit, locked", DosFaults{}, true, 100, 101},
        {"the file-size limit, no lock", kNoLock, false, 100, 101},
        {"the file-size limit a byte short", DosFaults{}, true, static_cast<long>(blockSize) - 1, 101},
    };
    const auto append = [&](const Case& c) {
        if (c.sizeLimit >= 0) LimitFileSize(before.size() + static_cast<rlim_t>(c.sizeLimit));
        AppendWithFault(c.locked ? c.fault : kNoLock);
    };
    for (const Case& c : cases) {
        WriteFile("applys.txt", before);
        EXPECT_EXIT(append(c), ::testing::ExitedWithCode(c.code), "") << c.what;
        const std::string now = ReadFile("applys.txt");
        EXPECT_EQ(CheckWholeBlocks(now, before, {}), "") << c.what;
        EXPECT_EQ(now, before) << c.what;
    }
    // Room for exactly the block: it is written.
    const auto exactRoom = [&] {
        LimitFileSize(before.size() + blockSize);
        AppendWithFault(DosFaults{});
    };
    EXPECT_EXIT(exactRoom(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("applys.txt"), before + Block(Answers("x")));
}

// A node killed (SIGKILL) before any of the system calls it makes on the
// log, or after the last, leaves whole blocks only: each run of the sweep
// kills one at the next call, until a run gets through them all.
TEST_F(LogBlockTest, NodeKilledAtAnyStepLeavesWholeBlocks) {
    for (const bool locked : {true, false}) {
        const std::string before = Block(Answers("uno")) + "\x1A";
        int reached = 0;
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(locked ? "locked" : "no lock") + ", killed at call " + std::to_string(killAt));
            WriteFile("applys.txt", before);
            int gate[2];
            ASSERT_EQ(pipe(gate), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(gate[1]);
                char go;
                if (read(gate[0], &go, 1) != 1) _exit(3);
                dosFaults = locked ? DosFaults{} : kNoLock;
                AppendApplication(Answers("x"));
                _exit(0);
            }
            close(gate[0]);
            SyscallStop stop;
            if (!stop.Attach(pid)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                GTEST_SKIP() << "system calls cannot be followed here (ptrace)";
            }
            ASSERT_EQ(write(gate[1], "g", 1), 1);
            close(gate[1]);
            int calls = 0;
            const bool held = stop.RunUntil([&](const SyscallEvent& e) {
                const bool onLog =
                    e.fdPath.size() >= 11 && e.fdPath.compare(e.fdPath.size() - 11, 11, "/applys.txt") == 0;
                return e.entry && onLog && ++calls == killAt;
            });
            if (held) stop.Kill();
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            const std::string now = ReadFile("applys.txt");
            if (!held) {
                // Through every call: it ended by itself, the block written.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stop.Log();
                EXPECT_EQ(CheckWholeBlocks(now, locked ? Block(Answers("uno")) : before, {"x"}), "") << stop.Log();
                reached = killAt - 1;
                break;
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stop.Log();
            // The earlier block, its Ctrl-Z (which the lock lets go), then
            // at most this node's block, whole.
            const std::string earlier = Block(Answers("uno"));
            ASSERT_EQ(now.compare(0, earlier.size(), earlier), 0) << stop.Log();
            const bool z = now.size() > earlier.size() && now[earlier.size()] == '\x1A';
            EXPECT_EQ(CheckWholeBlocks(now, z ? before : earlier, {}), "") << stop.Log();
            ASSERT_LT(killAt, 100) << "the sweep does not end";
        }
        EXPECT_GE(reached, 4) << "too few calls on the log to have followed them";
    }
}

// A file system that cannot lock (no lock manager, an NFS mount without
// one) still gets the block, unlocked, as if another node held the lock.
TEST_F(LogBlockTest, LockingThatFailsStillAppendsTheBlock) {
    for (const char* fault : {"lock:ENOLCK", "lock:EINVAL", "lock:EOPNOTSUPP", "lock:EIO"}) {
        WriteFile("applys.txt", "before\r\n");
        DosFaults f;
        ASSERT_TRUE(DosParseFault(fault, f)) << fault;
        EXPECT_EXIT(AppendWithFault(f), ::testing::ExitedWithCode(0), "") << fault;
        EXPECT_EQ(ReadFile("applys.txt"), "before\r\n" + Block(Answers("x"))) << fault;
    }
}

// Every process waits at a closed pipe, then all append at once: with the
// lock, and without it (the file system cannot lock, or another program
// keeps the lock past the wait), where each block is one write at the end.
TEST_F(LogBlockTest, ConcurrentAppendsGiveWholeBlocksEachOnce) {
    struct Case {
        const char* what;
        int writers;
        DosFaults fault;
        bool lockHeldByAnother;
    } cases[] = {
        {"locked", 60, DosFaults{}, false},
        {"no lock to be had", 20, kNoLock, false},
        {"the lock kept by another program", 20, DosFaults{}, true},
    };
    const DosLockWait savedWait = dosLockWait;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("applys.txt", "");
        int holder = -1;
        if (c.lockHeldByAnother) {
            // Held from a child: a process never conflicts with its own locks.
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            holder = fork();
            if (holder == 0) {
                const int fd = open("applys.txt", O_RDWR);
                struct flock lock = {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(2);
                [[maybe_unused]] const ssize_t w = write(ready[1], "x", 1);
                pause();
                _exit(0);
            }
            char b;
            ASSERT_EQ(read(ready[0], &b, 1), 1);
            close(ready[0]);
            close(ready[1]);
            dosLockWait.boundMs = 200;
        }
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        std::vector<std::string> handles;
        for (int i = 0; i < c.writers; ++i) {
            handles.push_back("node" + std::to_string(i));
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(gate[1]);
                char ch;
                while (read(gate[0], &ch, 1) > 0) {
                }
                dosFaults = c.fault;
                // Long answers: each block is several 128-byte pieces.
                Application a = Answers("node" + std::to_string(i));
                a.razones = P(std::string(120, static_cast<char>('A' + i % 26)));
                AppendApplication(a);
                _exit(runtimeFiles.pendingIoError);
            }
            children.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        dosLockWait = savedWait;
        const std::string text = ReadFile("applys.txt");
        EXPECT_EQ(CheckWholeBlocks(text, "", handles), "");
        EXPECT_EQ(ParseApplys(text).blocks.size(), static_cast<size_t>(c.writers));
    }
}

// applys.txt may be a link to where the board keeps its data (another disk,
// a shared mount): the block goes to the file it names, and the link stays.
TEST_F(LogBlockTest, ALinkedLogIsFollowed) {
    ASSERT_EQ(mkdir("shared", 0755), 0);
    WriteFile("shared/all.txt", "old\r\n\x1A");
    ASSERT_EQ(symlink("shared/all.txt", "applys.txt"), 0);
    AppendApplication(Answers("Zorro"));
    EXPECT_EQ(runtimeFiles.pendingIoError, 0);
    EXPECT_EQ(ReadFile("shared/all.txt"), "old\r\n" + Block(Answers("Zorro")));
    struct stat st;
    ASSERT_EQ(lstat("applys.txt", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
