// The block appended to applys.txt: exact bytes after each kind of existing
// file, and whole blocks when many processes append at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "form/application.h"
#include "platform/posix/dos_files.h"
#include "tests/support/session.h"
#include "tests/support/text.h"

using testsupport::FileExists;
using testsupport::ReadFile;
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

class LogBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        pendingIoError = 0;
        dosFaults = DosFaults{};
    }
    void TearDown() override { EXPECT_EQ(chdir(oldCwd), 0); }
    TempDir dir;
    char oldCwd[4096] = {};
};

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
    };
    for (const Case& c : cases) {
        unlink("applys.txt");
        if (c.exists) WriteFile("applys.txt", c.before);
        AppendApplication(a);
        EXPECT_EQ(pendingIoError, 0) << c.what;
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
    EXPECT_EQ(pendingIoError, 0);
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

TEST_F(LogBlockTest, FullDiskKeepsWhatWasAcceptedAndStopsWith101) {
    WriteFile("applys.txt", "before\r\n");
    EXPECT_EXIT(AppendWithFault(DosFaults{DosOp::Write, ENOSPC, 0, 100}), ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(ReadFile("applys.txt"), "before\r\n" + Block(Answers("x")).substr(0, 100));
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

// Every process waits at a closed pipe, then all append at once.
TEST_F(LogBlockTest, ConcurrentAppendsGiveWholeBlocksEachOnce) {
    constexpr int kWriters = 60;
    WriteFile("applys.txt", "");
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }
            // Long answers: each block is several buffers, so unlocked
            // writers would interleave.
            Application a = Answers("node" + std::to_string(i));
            a.razones = P(std::string(120, static_cast<char>('A' + i % 26)));
            AppendApplication(a);
            _exit(pendingIoError);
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
    std::string rest = ReadFile("applys.txt");
    std::map<int, int> seen;
    while (!rest.empty()) {
        bool matched = false;
        for (int i = 0; i < kWriters && !matched; ++i) {
            Application a = Answers("node" + std::to_string(i));
            a.razones = P(std::string(120, static_cast<char>('A' + i % 26)));
            const std::string b = Block(a);
            if (rest.compare(0, b.size(), b) == 0) {
                ++seen[i];
                rest.erase(0, b.size());
                matched = true;
            }
        }
        ASSERT_TRUE(matched) << "not a whole block at: " << rest.substr(0, 80);
    }
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(seen[i], 1) << "node" << i;
}

}  // namespace
