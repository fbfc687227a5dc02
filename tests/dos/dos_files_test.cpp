// The DOS file services over the host: names, error numbers, the read-only
// attribute, cutting, positions, handles, locks and injected host faults.
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/hosted/startup.h"
#include "platform/posix/dos_files.h"
#include "platform/runtime/dos.h"
#include "tests/support/session.h"
#include "tests/support/text.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

using testsupport::P;

namespace {

std::string HostPath(const std::string& dosName) {
    char out[4096];
    EXPECT_TRUE(DosHostPath(P(dosName), out, sizeof out));
    return out;
}

class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override { dosFaults = DosFaults{}; }
    void TearDown() override {
        dosFaults = DosFaults{};
        unsetenv("APPLY_DRIVE_C");
    }
    TempDir dir;
};

TEST(DosErrorTable, HostErrorsBecomeTheDosNumbersTheFormReports) {
    struct Case {
        int host;
        uint16_t dos;
    } cases[] = {
        {ENOENT, 2},  {ENOTDIR, 3},  {EMFILE, 4},      {ENFILE, 4},  {EACCES, 5},      {EPERM, 5},
        {EISDIR, 5},  {EBADF, 6},    {ENOSPC, 101},    {EFBIG, 101}, {EDQUOT, 101},    {EROFS, 150},
        {ENXIO, 152}, {ENODEV, 152}, {ENOMEDIUM, 152}, {EIO, 162},   {EHOSTDOWN, 162},
    };
    for (const Case& c : cases) EXPECT_EQ(DosErrorFromHost(c.host), c.dos) << "errno " << c.host;
}

TEST_F(DosFilesTest, NamesMapToHostPaths) {
    mkdir((dir / "Bbs").c_str(), 0755);
    mkdir((dir / "Bbs/Drop").c_str(), 0755);
    WriteFile(dir / "Bbs/Drop/config.1", "x");
    WriteFile(dir / "Bbs/CONFIG.1", "exact");
    const std::string d = dir.path();
    struct Case {
        std::string dos, host;
    } cases[] = {
        // backslashes, then case-insensitive lookup of each missing component
        {d + "\\BBS\\DROP\\CONFIG.1", d + "/Bbs/Drop/config.1"},
        // an exact match wins over a case-insensitive one
        {d + "\\Bbs\\CONFIG.1", d + "/Bbs/CONFIG.1"},
        // a component that matches nothing stays as written, and so does the rest
        {d + "\\bbs\\NEW\\Config.1", d + "/Bbs/NEW/Config.1"},
        {d + "\\bbs\\drop\\new.txt", d + "/Bbs/Drop/new.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(HostPath(c.dos), c.host) << c.dos;
}

TEST_F(DosFilesTest, DriveLettersMapToTheirDirectoryOrTheRoot) {
    mkdir((dir / "bbs").c_str(), 0755);
    setenv("APPLY_DRIVE_C", dir.path().c_str(), 1);
    EXPECT_EQ(HostPath("C:\\BBS\\HVDOOR.1"), dir / "bbs/HVDOOR.1");
    EXPECT_EQ(HostPath("c:BBS"), dir / "bbs");
    setenv("APPLY_DRIVE_C", (dir.path() + "/").c_str(), 1);
    EXPECT_EQ(HostPath("C:\\bbs"), dir / "bbs");
    unsetenv("APPLY_DRIVE_D");
    EXPECT_EQ(HostPath("D:\\TMP"), "/tmp");
}

TEST_F(DosFilesTest, NamesAreCutTo79Characters) {
    const std::string name = dir.path() + "/" + std::string(200, 'a');
    EXPECT_EQ(HostPath(name), name.substr(0, 79));
}

TEST_F(DosFilesTest, MissingFileIs2AndMissingDirectoryIs3) {
    DosHandle h = 0;
    uint16_t attrs = 0;
    EXPECT_EQ(DosOpen(P(dir / "none.txt"), kOpenRead, h), kDosFileNotFound);
    EXPECT_EQ(DosOpen(P(dir / "nodir/none.txt"), kOpenRead, h), kDosPathNotFound);
    EXPECT_EQ(DosGetAttributes(P(dir / "none.txt"), attrs), kDosFileNotFound);
    EXPECT_EQ(DosCreate(P(dir / "nodir/new.txt"), 0, h), kDosPathNotFound);
    EXPECT_EQ(DosOpenForAppend(P(dir / "nodir/new.txt"), kOpenReadWrite, h), kDosPathNotFound);
}

// The process runs as root in CI, where the host itself would allow all of
// these; the DOS attribute must still hold.
TEST_F(DosFilesTest, ReadOnlyFileRefusesEveryWriteAccess) {
    const std::string path = dir / "ro.txt";
    WriteFile(path, "keep");
    chmod(path.c_str(), 0444);
    uint16_t attrs = 0;
    ASSERT_EQ(DosGetAttributes(P(path), attrs), kDosOk);
    EXPECT_EQ(attrs, kAttrReadOnly);
    DosHandle h = 0;
    EXPECT_EQ(DosOpen(P(path), kOpenWrite, h), kDosAccessDenied);
    EXPECT_EQ(DosOpen(P(path), kOpenReadWrite | kShareDenyNone, h), kDosAccessDenied);
    EXPECT_EQ(DosOpenForAppend(P(path), kOpenReadWrite, h), kDosAccessDenied);
    EXPECT_EQ(DosCreate(P(path), 0, h), kDosAccessDenied);
    EXPECT_EQ(ReadFile(path), "keep");
    ASSERT_EQ(DosOpen(P(path), kOpenRead, h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
}

TEST_F(DosFilesTest, DirectoryIsNoFile) {
    const std::string path = dir / "applys.txt";
    mkdir(path.c_str(), 0755);
    uint16_t attrs = 0;
    ASSERT_EQ(DosGetAttributes(P(path), attrs), kDosOk);
    EXPECT_EQ(attrs, kAttrDirectory);
    DosHandle h = 0;
    EXPECT_EQ(DosOpen(P(path), kOpenRead, h), kDosAccessDenied);
    EXPECT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosAccessDenied);
    EXPECT_EQ(DosOpenForAppend(P(path), kOpenReadWrite, h), kDosAccessDenied);
    EXPECT_EQ(DosCreate(P(path), 0, h), kDosAccessDenied);
}

TEST_F(DosFilesTest, CreateTruncatesButOpenOrCreateKeepsTheFile) {
    const std::string path = dir / "f.txt";
    DosHandle h = 0;
    WriteFile(path, "old contents");
    ASSERT_EQ(DosOpenForAppend(P(path), kOpenReadWrite, h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), "old contents");
    ASSERT_EQ(DosCreate(P(path), 0, h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), "");

    const std::string fresh = dir / "fresh.txt";
    ASSERT_EQ(DosOpenForAppend(P(fresh), kOpenReadWrite, h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_TRUE(FileExists(fresh));
    uint16_t attrs = 0xFFFF;
    ASSERT_EQ(DosGetAttributes(P(fresh), attrs), kDosOk);
    EXPECT_EQ(attrs, 0);
}

TEST_F(DosFilesTest, CreateWithReadOnlyAttributeGivesAWritableHandle) {
    const std::string path = dir / "ro-new.txt";
    DosHandle h = 0;
    ASSERT_EQ(DosCreate(P(path), kAttrReadOnly, h), kDosOk);
    uint16_t done = 0;
    EXPECT_EQ(DosWrite(h, "abc", 3, done), kDosOk);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(DosClose(h), kDosOk);
    uint16_t attrs = 0;
    ASSERT_EQ(DosGetAttributes(P(path), attrs), kDosOk);
    EXPECT_EQ(attrs, kAttrReadOnly);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// What the door creates holds callers' data: owner and group only, under
// whatever umask the BBS gives; a file that exists keeps the mode it has.
TEST_F(DosFilesTest, NewFilesAreForTheOwnerAndGroupAndOldOnesKeepTheirMode) {
    enum class Call { Create, CreateReadOnly, OpenOrCreate };
    const struct {
        const char* name;
        Call call;
        mode_t umask;
        int existing;  // -1: no file yet, else the mode it is given
        mode_t mode;
    } cases[] = {
        {"create, umask 0", Call::Create, 0, -1, 0660},
        {"create, umask 002", Call::Create, 002, -1, 0660},
        {"create, umask 027", Call::Create, 027, -1, 0640},
        {"create read-only, umask 0", Call::CreateReadOnly, 0, -1, 0440},
        {"open or create, umask 0", Call::OpenOrCreate, 0, -1, 0660},
        {"open or create, umask 022", Call::OpenOrCreate, 022, -1, 0640},
        {"create over a 0644 file", Call::Create, 0, 0644, 0644},
        {"open or create on a 0644 file", Call::OpenOrCreate, 0, 0644, 0644},
    };
    const mode_t saved = umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "f.txt";
        unlink(path.c_str());
        if (c.existing >= 0) {
            WriteFile(path, "old");
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        umask(c.umask);
        DosHandle h = 0;
        const uint16_t err = c.call == Call::OpenOrCreate
                                 ? DosOpenForAppend(P(path), kOpenReadWrite, h)
                                 : DosCreate(P(path), c.call == Call::CreateReadOnly ? kAttrReadOnly : 0, h);
        umask(0);
        ASSERT_EQ(err, kDosOk);
        EXPECT_EQ(DosClose(h), kDosOk);
        EXPECT_EQ(ModeOf(path), c.mode) << std::oct << ModeOf(path);
    }
    umask(saved);
}

TEST_F(DosFilesTest, SeekFromEachOriginAndZeroByteWriteCuts) {
    const std::string path = dir / "f.txt";
    WriteFile(path, "0123456789");
    DosHandle h = 0;
    ASSERT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosOk);
    uint32_t pos = 0;
    ASSERT_EQ(DosSeek(h, kSeekEnd, -4, pos), kDosOk);
    EXPECT_EQ(pos, 6u);
    char buf[8] = {};
    uint16_t done = 0;
    ASSERT_EQ(DosRead(h, buf, 8, done), kDosOk);
    EXPECT_EQ(std::string(buf, done), "6789");
    ASSERT_EQ(DosSeek(h, kSeekStart, 3, pos), kDosOk);
    ASSERT_EQ(DosSeek(h, kSeekCurrent, 2, pos), kDosOk);
    EXPECT_EQ(pos, 5u);
    ASSERT_EQ(DosWrite(h, buf, 0, done), kDosOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), "01234");
}

TEST_F(DosFilesTest, DeviceInfoTellsDevicesFromFiles) {
    DosHandle h = 0;
    uint16_t info = 0xFFFF;
    ASSERT_EQ(DosOpen(P("/dev/null"), kOpenReadWrite, h), kDosOk);
    ASSERT_EQ(DosDeviceInfo(h, info), kDosOk);
    EXPECT_TRUE(info & kDevCharacter);
    uint16_t done = 0;
    EXPECT_EQ(DosWrite(h, "", 0, done), kDosOk);  // nothing to cut on a device
    EXPECT_EQ(DosClose(h), kDosOk);
    WriteFile(dir / "f", "");
    ASSERT_EQ(DosOpen(P(dir / "f"), kOpenRead, h), kDosOk);
    ASSERT_EQ(DosDeviceInfo(h, info), kDosOk);
    EXPECT_FALSE(info & kDevCharacter);
    EXPECT_EQ(DosClose(h), kDosOk);
}

TEST_F(DosFilesTest, BadHandlesAndAccessCodes) {
    DosHandle h = 0;
    EXPECT_EQ(DosOpen(P(dir / "x"), 0x07, h), kDosInvalidAccess);
    uint16_t done = 0;
    const DosHandle unused = 4000;
    EXPECT_EQ(DosClose(unused), kDosInvalidHandle);
    EXPECT_EQ(DosWrite(unused, "a", 1, done), kDosInvalidHandle);
}

// The real condition: the soft limit on descriptors is exhausted.
TEST_F(DosFilesTest, NoFreeHandleIs4) {
    WriteFile(dir / "f", "x");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowest = dup(0);  // the lowest free descriptor number
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    DosHandle h = 0;
    const uint16_t open = DosOpen(P(dir / "f"), kOpenRead, h);
    const uint16_t create = DosCreate(P(dir / "g"), 0, h);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(open, kDosNoHandle);
    EXPECT_EQ(create, kDosNoHandle);
}

TEST_F(DosFilesTest, InjectedHostFaultsGiveTheirNumbers) {
    struct Case {
        DosOp op;
        int host;
        uint16_t dos;
    } cases[] = {
        {DosOp::Create, EROFS, 150},  {DosOp::Open, ENOMEDIUM, 152}, {DosOp::Open, EMFILE, 4},
        {DosOp::Write, EIO, 162},     {DosOp::Read, EIO, 162},       {DosOp::Seek, ENXIO, 152},
        {DosOp::Lock, ENOLCK, 162},   {DosOp::Close, EIO, 162},      {DosOp::Commit, EIO, 162},
        {DosOp::Commit, ENOSPC, 101},
    };
    const std::string path = dir / "f.txt";
    for (const Case& c : cases) {
        WriteFile(path, "abc");
        dosFaults = DosFaults{c.op, c.host, 0, -1};
        DosHandle h = 0;
        uint16_t done = 0;
        uint32_t pos = 0;
        char buf[4];
        uint16_t got = 0;
        switch (c.op) {
        case DosOp::Create: got = DosCreate(P(path), 0, h); break;
        case DosOp::Open: got = DosOpen(P(path), kOpenReadWrite, h); break;
        default:
            ASSERT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosOk);
            if (c.op == DosOp::Write) got = DosWrite(h, "xyz", 3, done);
            if (c.op == DosOp::Read) got = DosRead(h, buf, 3, done);
            if (c.op == DosOp::Seek) got = DosSeek(h, kSeekEnd, 0, pos);
            bool locked = true;
            if (c.op == DosOp::Lock) got = DosLockFile(h, locked);
            if (c.op == DosOp::Commit) got = DosCommit(h);
            if (c.op == DosOp::Close) got = DosClose(h);
            else DosClose(h);
        }
        EXPECT_EQ(got, c.dos) << "op " << int(c.op) << " errno " << c.host;
        EXPECT_EQ(dosFaults.op, DosOp::None) << "a fault is used once";
        EXPECT_EQ(ReadFile(path), "abc");
    }
}

// A creation that fails gives the number DOS gives for it: a directory with
// no room for a new entry is 5 (not the short-write 101), a current
// directory that was deleted is 3. Both ways of creating behave alike, and
// a missing file made by DosOpenForAppend is a create for the fault seam.
TEST_F(DosFilesTest, FailedCreationsGiveTheDosNumbers) {
    struct Case {
        const char* what;
        int host;
        uint16_t dos;
    } cases[] = {
        {"no free inode", ENOSPC, 5},    {"quota", EDQUOT, 5},     {"directory gone", ENOENT, 3},
        {"write-protected", EROFS, 150}, {"no handle", EMFILE, 4},
    };
    for (const Case& c : cases) {
        for (bool openOrCreate : {false, true}) {
            const std::string path = dir / "new.txt";
            dosFaults = DosFaults{DosOp::Create, c.host, 0, -1};
            DosHandle h = 0;
            const uint16_t got = openOrCreate ? DosOpenForAppend(P(path), kOpenReadWrite, h) : DosCreate(P(path), 0, h);
            EXPECT_EQ(got, c.dos) << c.what << (openOrCreate ? " (open or create)" : " (create)");
            EXPECT_FALSE(FileExists(path)) << c.what;
        }
    }
    // An existing file is opened, not created: a create fault does not touch it.
    WriteFile(dir / "old.txt", "x");
    dosFaults = DosFaults{DosOp::Create, ENOSPC, 0, -1};
    DosHandle h = 0;
    ASSERT_EQ(DosOpenForAppend(P(dir / "old.txt"), kOpenReadWrite, h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(dosFaults.op, DosOp::Create);
}

TEST_F(DosFilesTest, CreatingInADeletedCurrentDirectoryIs3) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    const std::string gone = dir / "gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    DosHandle h = 0;
    const uint16_t create = DosCreate(P("applys.txt"), 0, h);
    const uint16_t openOrCreate = DosOpenForAppend(P("applys.txt"), kOpenReadWrite, h);
    const uint16_t open = DosOpen(P("applys.txt"), kOpenReadWrite, h);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(create, kDosPathNotFound);
    EXPECT_EQ(openOrCreate, kDosPathNotFound);
    EXPECT_EQ(open, kDosFileNotFound);  // opening is still file not found
}

TEST_F(DosFilesTest, FullDiskKeepsWhatFitAndReportsAShortWrite) {
    const std::string path = dir / "f.txt";
    DosHandle h = 0;
    ASSERT_EQ(DosCreate(P(path), 0, h), kDosOk);
    dosFaults = DosFaults{DosOp::Write, ENOSPC, 0, 5};
    uint16_t done = 0;
    EXPECT_EQ(DosWrite(h, "abc", 3, done), kDosOk);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(DosWrite(h, "defg", 4, done), kDosOk);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(DosWrite(h, "hij", 3, done), kDosOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), "abcde");
}

// /dev/full is a real device that is always full.
TEST_F(DosFilesTest, RealFullDeviceIsAShortWrite) {
    DosHandle h = 0;
    ASSERT_EQ(DosOpen(P("/dev/full"), kOpenWrite, h), kDosOk);
    uint16_t done = 9;
    EXPECT_EQ(DosWrite(h, "abc", 3, done), kDosOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(DosClose(h), kDosOk);
}

TEST(DosFaultText, ParsesTheEnvironmentFormAndRefusesWhatItDoesNotKnow) {
    struct Good {
        const char* text;
        DosOp op;
        int host;
        uint32_t passes;
        int64_t room;
    } good[] = {
        {"write:ENOSPC:1:200", DosOp::Write, ENOSPC, 1, 200}, {"create:30", DosOp::Create, 30, 0, -1},
        {"open:ENOENT", DosOp::Open, ENOENT, 0, -1},          {"lock:ENOLCK:2", DosOp::Lock, ENOLCK, 2, -1},
        {"close:EBADF", DosOp::Close, EBADF, 0, -1},          {"read:EINTR", DosOp::Read, EINTR, 0, -1},
        {"seek:EOVERFLOW", DosOp::Seek, EOVERFLOW, 0, -1},    {"write:EFBIG:0:0", DosOp::Write, EFBIG, 0, 0},
        {"commit:EIO:1", DosOp::Commit, EIO, 1, -1},
    };
    for (const Good& g : good) {
        DosFaults f;
        const char* why = nullptr;
        ASSERT_TRUE(DosParseFault(g.text, f, &why)) << g.text << ": " << (why ? why : "");
        EXPECT_EQ(f.op, g.op) << g.text;
        EXPECT_EQ(f.hostError, g.host) << g.text;
        EXPECT_EQ(f.passes, g.passes) << g.text;
        EXPECT_EQ(f.roomBytes, g.room) << g.text;
    }
    const char* const bad[] = {
        "",
        "write",
        "write:",
        "bogus:EIO",
        "Write:EIO",
        "write:ENOTANERROR",
        "write:eio",
        "write:0",
        "write:-5",
        "write:EIO:x",
        "write:EIO:",
        "write:EIO:-1",
        "write:EIO:1x",
        "write:EIO:99999999999",
        "write:ENOSPC:0:",
        "write:ENOSPC:0:-3",
        "write:ENOSPC:0:1k",
        "write:ENOSPC:0:1:2",
        "open:EIO:0:10",
        "commit:EIO:0:10",
    };
    for (const char* text : bad) {
        DosFaults g;
        const char* why = nullptr;
        EXPECT_FALSE(DosParseFault(text, g, &why)) << text;
        EXPECT_EQ(g.op, DosOp::None) << text;
        EXPECT_NE(why, nullptr) << text;
    }
}

// With both, the passes go through whole and the room counts after them.
TEST_F(DosFilesTest, PassesAndRoomCombine) {
    const std::string path = dir / "f.txt";
    DosHandle h = 0;
    ASSERT_EQ(DosCreate(P(path), 0, h), kDosOk);
    ASSERT_TRUE(DosParseFault("write:ENOSPC:2:3", dosFaults));
    const char* writes[] = {"abcd", "efgh", "ijkl", "mnop"};
    const uint16_t stored[] = {4, 4, 3, 0};
    for (int i = 0; i < 4; ++i) {
        uint16_t done = 99;
        EXPECT_EQ(DosWrite(h, writes[i], 4, done), kDosOk) << i;
        EXPECT_EQ(done, stored[i]) << i;
    }
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), "abcdefghijk");
}

// The lock is held against other processes from DosLockFile to DosClose.
TEST_F(DosFilesTest, LockExcludesOtherProcessesUntilClose) {
    const std::string path = dir / "applys.txt";
    WriteFile(path, "");
    auto heldByOther = [&]() {
        // Asked from a child: a process never conflicts with its own locks.
        const pid_t child = fork();
        if (child == 0) {
            const int fd = open(path.c_str(), O_RDWR);
            struct flock probe = {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            if (fd < 0 || fcntl(fd, F_GETLK, &probe) != 0) _exit(2);
            _exit(probe.l_type == F_UNLCK ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    DosHandle h = 0;
    ASSERT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosOk);
    EXPECT_EQ(heldByOther(), 0);
    bool locked = false;
    ASSERT_EQ(DosLockFile(h, locked), kDosOk);
    EXPECT_TRUE(locked);
    EXPECT_EQ(heldByOther(), 1);
    ASSERT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(heldByOther(), 0);
}

// Another program holds the lock: DosLockFile waits for it to let go, but
// only up to the bound; then the file is used without the lock. The holder
// lets go when told to (not after a sleep of its own), so a loaded machine
// that is slow to start the wait cannot turn one case into the other.
TEST_F(DosFilesTest, LockHeldByAnotherProgramIsWaitedForUpToTheBound) {
    const std::string path = dir / "applys.txt";
    WriteFile(path, "");
    const DosLockWait saved = dosLockWait;
    struct Case {
        const char* what;
        uint32_t boundMs;
        int releaseAfterMs;  // -1: the holder keeps its lock
        bool locked;
    } cases[] = {{"let go within the bound", 10000, 150, true}, {"kept past the bound", 400, -1, false}};
    for (const Case& c : cases) {
        dosLockWait.boundMs = c.boundMs;
        int ready[2], release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            close(release[1]);
            const int fd = open(path.c_str(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(2);
            [[maybe_unused]] const ssize_t w = write(ready[1], "x", 1);
            char go;
            [[maybe_unused]] const ssize_t r = read(release[0], &go, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char b;
        ASSERT_EQ(read(ready[0], &b, 1), 1) << c.what;
        close(ready[0]);
        DosHandle h = 0;
        ASSERT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosOk);
        const auto start = std::chrono::steady_clock::now();
        std::thread releaser;
        if (c.releaseAfterMs >= 0) {
            releaser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.releaseAfterMs));
                [[maybe_unused]] const ssize_t w = write(release[1], "x", 1);
            });
        }
        bool locked = !c.locked;
        EXPECT_EQ(DosLockFile(h, locked), kDosOk) << c.what;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (releaser.joinable()) releaser.join();
        EXPECT_EQ(locked, c.locked) << c.what;
        if (c.locked) EXPECT_GE(waited, 100) << c.what;  // it did wait for the holder
        else EXPECT_GE(waited, 399) << c.what;           // the whole bound (counted in whole ms), then gave up
        EXPECT_EQ(DosClose(h), kDosOk);
        close(release[1]);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    dosLockWait = saved;
}

// Where a file is wanted, what is none (a named pipe, with or without a
// reader; a socket) is refused with 5 by every way of opening, and at once:
// nothing waits for a pipe's other end. A character device is a file to DOS.
// Each open runs in a child that an alarm ends, so a wait fails the case
// instead of hanging the test.
TEST_F(DosFilesTest, PipesAndSocketsAreRefusedAtOnceAndDevicesAllowed) {
    const std::string fifo = dir / "fifo", sock = dir / "sock";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0660), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    enum class How { Read, Write, ReadWrite, Append, Create };
    const struct {
        const char* name;
        How how;
    } hows[] = {{"open to read", How::Read},
                {"open to write", How::Write},
                {"open to read and write", How::ReadWrite},
                {"open to append", How::Append},
                {"create", How::Create}};
    const struct {
        const char* what;
        std::string path;
        bool reader;  // the pipe is open for reading elsewhere
        int code;
    } files[] = {
        {"named pipe", fifo, false, kDosAccessDenied},
        {"named pipe with a reader", fifo, true, kDosAccessDenied},
        {"socket", sock, false, kDosAccessDenied},
        {"character device", "/dev/null", false, kDosOk},
    };
    for (const auto& f : files) {
        const int reader = f.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        for (const auto& h : hows) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                alarm(5);
                DosHandle handle = 0;
                uint16_t got = 0;
                switch (h.how) {
                case How::Read: got = DosOpen(P(f.path), kOpenRead, handle); break;
                case How::Write: got = DosOpen(P(f.path), kOpenWrite, handle); break;
                case How::ReadWrite: got = DosOpen(P(f.path), kOpenReadWrite, handle); break;
                case How::Append: got = DosOpenForAppend(P(f.path), kOpenReadWrite, handle); break;
                case How::Create: got = DosCreate(P(f.path), 0, handle); break;
                }
                // A handle given out is a blocking one, as DOS's are.
                if (got == kDosOk && (fcntl(handle, F_GETFL) & O_NONBLOCK) != 0) _exit(99);
                _exit(got);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status)) << f.what << ", " << h.name << ": did not return (waited?)";
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), f.code) << f.what << ", " << h.name;
            }
        }
        if (reader >= 0) {
            char buf[16];
            EXPECT_LE(read(reader, buf, sizeof buf), 0) << "something reached the pipe";
            close(reader);
        }
    }
    close(listener);
}

// A read or a write that waits on a device (a terminal nobody types at, or
// whose reader stopped) ends the run at a hang-up or a termination, as the
// key wait does: exit code 255. Ctrl-Break does not end it.
TEST_F(DosFilesTest, HangUpOrTerminationEndsAWaitOnADevice) {
    enum class Op { Read, Write };
    const struct {
        const char* what;
        Op op;
        int sig;
        int code;  // -1: still waiting after the signal
    } cases[] = {
        {"read, SIGHUP", Op::Read, SIGHUP, 255},
        {"read, SIGTERM", Op::Read, SIGTERM, 255},
        {"write, SIGHUP", Op::Write, SIGHUP, 255},
        {"read, SIGINT", Op::Read, SIGINT, -1},
    };
    for (const auto& c : cases) {
        int master = -1, slave = -1;
        char name[128] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0) << c.what;
        close(slave);
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(10);
            ProcessStartup();  // the program's signal handlers
            DosHandle h = 0;
            if (DosOpen(P(name), c.op == Op::Read ? kOpenRead : kOpenWrite, h) != kDosOk) _exit(3);
            [[maybe_unused]] const ssize_t w = write(started[1], "s", 1);
            static char big[65535];
            uint16_t done = 0;
            // Nobody reads the master: a big enough write fills the terminal's buffer and waits.
            for (;;) {
                const uint16_t err = c.op == Op::Read ? DosRead(h, big, 1, done) : DosWrite(h, big, sizeof big, done);
                if (err != kDosOk) _exit(4);
                if (c.op == Op::Read) _exit(done == 1 ? 0 : 5);
            }
        }
        close(started[1]);
        char b;
        ASSERT_EQ(read(started[0], &b, 1), 1) << c.what;
        close(started[0]);
        usleep(100000);  // into the wait
        kill(pid, c.sig);
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, c.code >= 0 ? 2000 : 300);
        if (c.code >= 0) {
            ASSERT_TRUE(ended) << c.what << ": still waiting";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << c.what << ": status " << status;
        } else {
            EXPECT_FALSE(ended) << c.what << ": the wait ended";
            // A line typed ends it as usual.
            ASSERT_EQ(write(master, "k\n", 2), 2);  // a line: the terminal is in line mode
            ASSERT_TRUE(WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 2000)) << c.what;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
        }
        close(master);
    }
}

// A link at the name is followed, or with DosLinks::Refuse denied (5),
// whatever it points at and however the file is opened: the file it names
// is neither read, written, cut nor made.
TEST_F(DosFilesTest, LinksAreFollowedOrRefused) {
    const std::string target = dir / "target.txt", link = dir / "link.txt", dangling = dir / "dangling.txt";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir / "made.txt").c_str(), dangling.c_str()), 0);
    enum class How { Open, Append, Create };
    const struct {
        const char* what;
        How how;
        std::string name;
        DosLinks links;
        uint16_t code;
        std::string target;  // target.txt afterwards ("" = made.txt must not exist)
    } cases[] = {
        {"open, followed", How::Open, link, DosLinks::Follow, kDosOk, "keep"},
        {"open, refused", How::Open, link, DosLinks::Refuse, kDosAccessDenied, "keep"},
        {"append, followed", How::Append, link, DosLinks::Follow, kDosOk, "keep"},
        {"append, refused", How::Append, link, DosLinks::Refuse, kDosAccessDenied, "keep"},
        {"create, followed: the target is emptied", How::Create, link, DosLinks::Follow, kDosOk, ""},
        {"create, refused", How::Create, link, DosLinks::Refuse, kDosAccessDenied, "keep"},
        {"create at a dangling link, refused", How::Create, dangling, DosLinks::Refuse, kDosAccessDenied, "keep"},
    };
    for (const auto& c : cases) {
        WriteFile(target, "keep");
        unlink((dir / "made.txt").c_str());
        DosHandle h = 0;
        uint16_t got = 0;
        switch (c.how) {
        case How::Open: got = DosOpen(P(c.name), kOpenReadWrite, h, c.links); break;
        case How::Append: got = DosOpenForAppend(P(c.name), kOpenReadWrite, h, c.links); break;
        case How::Create: got = DosCreate(P(c.name), 0, h, c.links); break;
        }
        EXPECT_EQ(got, c.code) << c.what;
        if (got == kDosOk) DosClose(h);
        EXPECT_EQ(ReadFile(target), c.target) << c.what;
        EXPECT_FALSE(FileExists(dir / "made.txt")) << c.what;
    }
    // Followed, a dangling link makes the file it names.
    DosHandle h = 0;
    ASSERT_EQ(DosCreate(P(dangling), 0, h, DosLinks::Follow), kDosOk);
    DosClose(h);
    EXPECT_TRUE(FileExists(dir / "made.txt"));
}

// A handle opened to append writes at the file's end as it is at each
// write, wherever its position, so another process's appends in between
// are never written over.
TEST_F(DosFilesTest, AppendHandleWritesAtTheEndAsItIsThen) {
    const std::string path = dir / "applys.txt";
    WriteFile(path, "orig");
    DosHandle h = 0;
    ASSERT_EQ(DosOpenForAppend(P(path), kOpenReadWrite, h), kDosOk);
    uint32_t pos = 0;
    ASSERT_EQ(DosSeek(h, kSeekEnd, 0, pos), kDosOk);
    EXPECT_EQ(pos, 4u);
    const int other = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    ASSERT_EQ(write(other, "+other", 6), 6);
    close(other);
    uint16_t done = 0;
    ASSERT_EQ(DosWrite(h, "+mine", 5, done), kDosOk);
    EXPECT_EQ(done, 5);
    ASSERT_EQ(DosSeek(h, kSeekStart, 0, pos), kDosOk);
    ASSERT_EQ(DosWrite(h, "+last", 5, done), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), "orig+other+mine+last");
}

// Whether a block fits is told by the file-size limit (in a child: the
// limit is the process's).
TEST_F(DosFilesTest, RoomToAppendIsTheFileSizeLimit) {
    const std::string path = dir / "f.txt";
    WriteFile(path, std::string(100, 'x'));
    const struct {
        const char* what;
        const char* name;
        long limit;  // -1: none
        uint32_t count;
        bool fits;
    } cases[] = {
        {"no limit", "f.txt", -1, 100000, true},
        {"up to the limit", "f.txt", 150, 50, true},
        {"a byte past it", "f.txt", 150, 51, false},
        {"a device has no size", "/dev/null", 10, 100000, true},
    };
    for (const auto& c : cases) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.limit >= 0) {
                const struct rlimit r = {static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
                setrlimit(RLIMIT_FSIZE, &r);
            }
            DosHandle h = 0;
            const std::string name = c.name[0] == '/' ? std::string(c.name) : dir / c.name;
            if (DosOpen(P(name), kOpenRead, h) != kDosOk) _exit(3);
            bool fits = !c.fits;
            if (DosRoomToAppend(h, c.count, fits) != kDosOk) _exit(4);
            _exit(fits ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.fits ? 1 : 0)) << c.what << ": status " << status;
    }
}

}  // namespace
