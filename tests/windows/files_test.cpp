// The DOS file services over Win32 files: Win32 errors as DOS numbers,
// names, the read-only attribute, cutting, positions, handles, appends, the
// append lock that leaves the data free to read, and injected faults (a
// Win32 error code each).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/hosted/dos_fault.h"
#include "platform/runtime/dos.h"
#include "platform/windows/files.h"
#include "tests/support/session.h"
#include "tests/support/text.h"

using testsupport::FileExists;
using testsupport::P;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class WindowsFilesTest : public ::testing::Test {
protected:
    void SetUp() override { dosFaults = DosFaults{}; }
    void TearDown() override {
        dosFaults = DosFaults{};
        dosLockWait = DosLockWait{};
    }
    TempDir dir;
};

TEST(WindowsErrorTable, Win32ErrorsBecomeTheDosNumbersOfTheOtherBuilds) {
    struct Case {
        DWORD win32;
        uint16_t dos;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, 2},
        {ERROR_PATH_NOT_FOUND, 3},
        {ERROR_INVALID_NAME, 3},
        {ERROR_BAD_NETPATH, 3},
        {ERROR_TOO_MANY_OPEN_FILES, 4},
        {ERROR_ACCESS_DENIED, 5},
        {ERROR_SHARING_VIOLATION, 5},
        {ERROR_LOCK_VIOLATION, 5},
        {ERROR_FILE_EXISTS, 5},
        {ERROR_INVALID_HANDLE, 6},
        {ERROR_DISK_FULL, 101},
        {ERROR_HANDLE_DISK_FULL, 101},
        {1295, 101} /* disk quota exceeded */,
        {ERROR_WRITE_PROTECT, 150},
        {ERROR_NOT_READY, 152},
        {ERROR_DEV_NOT_EXIST, 152},
        {ERROR_CRC, 154},
        {ERROR_GEN_FAILURE, 162},
        {ERROR_NETNAME_DELETED, 162},
        {ERROR_IO_DEVICE, 162},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosErrorFromHost(static_cast<int>(c.win32)), c.dos) << "Win32 error " << c.win32;
}

TEST_F(WindowsFilesTest, MissingFileIs2AndMissingDirectoryIs3) {
    DosHandle h = 0;
    EXPECT_EQ(DosOpen(P(dir / "none.txt"), kOpenRead, h), kDosFileNotFound);
    EXPECT_EQ(DosOpen(P(dir / "nodir\\none.txt"), kOpenRead, h), kDosPathNotFound);
    EXPECT_EQ(DosCreate(P(dir / "nodir\\new.txt"), 0, h), kDosPathNotFound);
    uint16_t attrs = 0;
    EXPECT_EQ(DosGetAttributes(P(dir / "none.txt"), attrs), kDosFileNotFound);
}

TEST_F(WindowsFilesTest, ReadOnlyFileRefusesWritesAndADirectoryIsNoFile) {
    const std::string path = dir / "ro.txt";
    WriteFile(path, "kept");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    DosHandle h = 0;
    EXPECT_EQ(DosOpen(P(path), kOpenWrite, h), kDosAccessDenied);
    EXPECT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosAccessDenied);
    EXPECT_EQ(DosOpenForAppend(P(path), kOpenWrite, h), kDosAccessDenied);
    EXPECT_EQ(DosCreate(P(path), 0, h), kDosAccessDenied);
    ASSERT_EQ(DosOpen(P(path), kOpenRead, h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
    uint16_t attrs = 0;
    ASSERT_EQ(DosGetAttributes(P(path), attrs), kDosOk);
    EXPECT_TRUE(attrs & kAttrReadOnly);
    EXPECT_EQ(ReadFile(path), "kept");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    const std::string sub = dir / "sub";
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(DosOpen(P(sub), kOpenRead, h), kDosAccessDenied);
    EXPECT_EQ(DosCreate(P(sub), 0, h), kDosAccessDenied);
    ASSERT_EQ(DosGetAttributes(P(sub), attrs), kDosOk);
    EXPECT_TRUE(attrs & kAttrDirectory);
}

TEST_F(WindowsFilesTest, CreateTruncatesAppendOpenKeepsAndCreatesAndReadOnlyCreateIsWritable) {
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
    ASSERT_EQ(DosOpenForAppend(P(fresh), kOpenWrite, h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_TRUE(FileExists(fresh));

    const std::string ro = dir / "ro-new.txt";
    ASSERT_EQ(DosCreate(P(ro), kAttrReadOnly, h), kDosOk);
    uint16_t done = 0;
    EXPECT_EQ(DosWrite(h, "abc", 3, done), kDosOk);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(DosClose(h), kDosOk);
    uint16_t attrs = 0;
    ASSERT_EQ(DosGetAttributes(P(ro), attrs), kDosOk);
    EXPECT_TRUE(attrs & kAttrReadOnly);
    EXPECT_EQ(ReadFile(ro), "abc");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFilesTest, BytesStayAsWrittenSeeksFromEachOriginAndZeroByteWriteCuts) {
    const std::string path = dir / "s.bin";
    DosHandle h = 0;
    ASSERT_EQ(DosCreate(P(path), 0, h), kDosOk);
    uint16_t done = 0;
    // Binary: CR, LF and Ctrl-Z go through untranslated.
    const char bytes[] = "ab\r\ncd\nef\x1a";
    ASSERT_EQ(DosWrite(h, bytes, 10, done), kDosOk);
    EXPECT_EQ(done, 10);
    uint32_t at = 0;
    ASSERT_EQ(DosSeek(h, kSeekStart, 2, at), kDosOk);
    EXPECT_EQ(at, 2u);
    ASSERT_EQ(DosSeek(h, kSeekCurrent, 3, at), kDosOk);
    EXPECT_EQ(at, 5u);
    ASSERT_EQ(DosSeek(h, kSeekEnd, -1, at), kDosOk);
    EXPECT_EQ(at, 9u);
    ASSERT_EQ(DosSeek(h, kSeekStart, 4, at), kDosOk);
    char back[8] = {};
    ASSERT_EQ(DosRead(h, back, 8, done), kDosOk);
    EXPECT_EQ(std::string(back, done), std::string("cd\nef\x1a"));
    ASSERT_EQ(DosSeek(h, kSeekStart, 6, at), kDosOk);
    ASSERT_EQ(DosWrite(h, "", 0, done), kDosOk);
    EXPECT_EQ(DosSeek(h, 3, 0, at), 1);  // no such origin
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), std::string("ab\r\ncd"));
}

TEST_F(WindowsFilesTest, HandlesAccessCodesAndDevices) {
    uint16_t done = 0;
    char b;
    EXPECT_EQ(DosRead(40, &b, 1, done), kDosInvalidHandle);
    EXPECT_EQ(DosClose(40), kDosInvalidHandle);
    EXPECT_EQ(DosClose(kWindowsMaxFiles + 5), kDosInvalidHandle);
    DosHandle h = 0;
    WriteFile(dir / "x.txt", "x");
    EXPECT_EQ(DosOpen(P(dir / "x.txt"), 0x07, h), kDosInvalidAccess);

    // NUL is a character device: no position, nothing to cut, writes go.
    ASSERT_EQ(DosOpen(P("NUL"), kOpenReadWrite, h), kDosOk);
    uint16_t info = 0;
    ASSERT_EQ(DosDeviceInfo(h, info), kDosOk);
    EXPECT_EQ(info & kDevCharacter, kDevCharacter);
    EXPECT_EQ(DosWrite(h, "abc", 3, done), kDosOk);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(DosWrite(h, "", 0, done), kDosOk);
    uint32_t at = 7;
    EXPECT_EQ(DosSeek(h, kSeekEnd, 0, at), kDosOk);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(DosCommit(h), kDosOk);
    EXPECT_EQ(DosClose(h), kDosOk);

    ASSERT_EQ(DosOpen(P(dir / "x.txt"), kOpenRead, h), kDosOk);
    ASSERT_EQ(DosDeviceInfo(h, info), kDosOk);
    EXPECT_EQ(info & kDevCharacter, 0);
    EXPECT_EQ(DosClose(h), kDosOk);
}

TEST_F(WindowsFilesTest, TheTableOfHandlesRunsOutWith4AndAClosedEntryIsReused) {
    const std::string path = dir / "many.txt";
    WriteFile(path, "");
    std::vector<DosHandle> open;
    DosHandle h = 0;
    uint16_t err = kDosOk;
    while ((err = DosOpen(P(path), kOpenRead, h)) == kDosOk) open.push_back(h);
    EXPECT_EQ(err, kDosNoHandle);
    EXPECT_EQ(open.size(), static_cast<size_t>(kWindowsMaxFiles - kWindowsFirstFile));
    ASSERT_EQ(DosClose(open[3]), kDosOk);
    ASSERT_EQ(DosOpen(P(path), kOpenRead, h), kDosOk);
    EXPECT_EQ(h, open[3]);
    for (DosHandle each : open) EXPECT_EQ(DosClose(each), kDosOk);
}

// Two nodes append to one file: each write lands at the end as it is then,
// wherever the handle's position was.
TEST_F(WindowsFilesTest, AppendHandleWritesAtTheEndAsItIsThen) {
    const std::string path = dir / "applys.txt";
    WriteFile(path, "start\n");
    DosHandle a = 0, b = 0;
    ASSERT_EQ(DosOpenForAppend(P(path), kOpenReadWrite, a), kDosOk);
    ASSERT_EQ(DosOpenForAppend(P(path), kOpenWrite, b), kDosOk);
    uint16_t done = 0;
    uint32_t at = 0;
    ASSERT_EQ(DosSeek(a, kSeekStart, 0, at), kDosOk);
    ASSERT_EQ(DosWrite(a, "one\n", 4, done), kDosOk);
    ASSERT_EQ(DosWrite(b, "two\n", 4, done), kDosOk);
    ASSERT_EQ(DosSeek(a, kSeekStart, 1, at), kDosOk);
    ASSERT_EQ(DosWrite(a, "three\n", 6, done), kDosOk);
    EXPECT_EQ(DosClose(a), kDosOk);
    EXPECT_EQ(DosClose(b), kDosOk);
    EXPECT_EQ(ReadFile(path), "start\none\ntwo\nthree\n");
}

// The lock is a byte past the end: a second holder waits for it, while a
// reader (the review tool, an editor) reads the whole file meanwhile.
TEST_F(WindowsFilesTest, LockExcludesAnotherHolderUntilCloseButNeverAReader) {
    const std::string path = dir / "applys.txt";
    WriteFile(path, "block one\n");
    dosLockWait.boundMs = 200;
    DosHandle first = 0, second = 0;
    ASSERT_EQ(DosOpenForAppend(P(path), kOpenWrite, first), kDosOk);
    bool locked = false;
    ASSERT_EQ(DosLockFile(first, locked), kDosOk);
    ASSERT_TRUE(locked);
    uint16_t done = 0;
    ASSERT_EQ(DosWrite(first, "block two\n", 10, done), kDosOk);

    EXPECT_EQ(ReadFile(path), "block one\nblock two\n");
    DosHandle reader = 0;
    ASSERT_EQ(DosOpen(P(path), kOpenRead, reader), kDosOk);
    char text[32] = {};
    EXPECT_EQ(DosRead(reader, text, sizeof text, done), kDosOk);
    EXPECT_EQ(done, 20);
    EXPECT_EQ(DosClose(reader), kDosOk);

    ASSERT_EQ(DosOpenForAppend(P(path), kOpenWrite, second), kDosOk);
    const ULONGLONG start = GetTickCount64();
    bool secondLocked = true;
    EXPECT_EQ(DosLockFile(second, secondLocked), kDosOk);
    EXPECT_FALSE(secondLocked);  // the bound ran out: used without the lock
    EXPECT_GE(GetTickCount64() - start, 150u);

    EXPECT_EQ(DosClose(first), kDosOk);
    EXPECT_EQ(DosLockFile(second, secondLocked), kDosOk);
    EXPECT_TRUE(secondLocked);
    EXPECT_EQ(DosClose(second), kDosOk);
}

TEST_F(WindowsFilesTest, InjectedWin32FaultsGiveTheirDosNumbers) {
    const std::string path = dir / "f.txt";
    WriteFile(path, "");
    DosHandle h = 0;
    struct Case {
        DosOp op;
        DWORD win32;
        uint16_t dos;
    } cases[] = {
        {DosOp::Open, ERROR_SHARING_VIOLATION, 5},
        {DosOp::Open, ERROR_NOT_READY, 152},
        {DosOp::Read, ERROR_CRC, 154},
        {DosOp::Write, ERROR_WRITE_PROTECT, 150},
        {DosOp::Seek, ERROR_SEEK, 156},
        {DosOp::Commit, ERROR_GEN_FAILURE, 162},
        {DosOp::Lock, ERROR_INVALID_HANDLE, 6},
        {DosOp::Close, ERROR_NETNAME_DELETED, 162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.win32);
        dosFaults = DosFaults{};
        if (c.op != DosOp::Open) {
            ASSERT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosOk);
        }
        dosFaults.op = c.op;
        dosFaults.hostError = static_cast<int>(c.win32);
        uint16_t done = 0, err = 0;
        uint32_t at = 0;
        bool locked = false;
        char b = 'x';
        switch (c.op) {
        case DosOp::Open: err = DosOpen(P(path), kOpenRead, h); break;
        case DosOp::Read: err = DosRead(h, &b, 1, done); break;
        case DosOp::Write: err = DosWrite(h, &b, 1, done); break;
        case DosOp::Seek: err = DosSeek(h, kSeekEnd, 0, at); break;
        case DosOp::Commit: err = DosCommit(h); break;
        case DosOp::Lock: err = DosLockFile(h, locked); break;
        case DosOp::Close: err = DosClose(h); break;
        default: break;
        }
        EXPECT_EQ(err, c.dos);
        EXPECT_EQ(dosFaults.op, DosOp::None);  // one call fails, the next goes through
        if (c.op != DosOp::Open && c.op != DosOp::Close) {
            EXPECT_EQ(DosClose(h), kDosOk);
        }
    }
}

// A full disk is a short write, not an error, as DOS reports it: the first
// bytes that fit are in the file, nothing after them.
TEST_F(WindowsFilesTest, FullDiskKeepsWhatFitAndReportsAShortWrite) {
    const std::string path = dir / "full.txt";
    DosHandle h = 0;
    ASSERT_EQ(DosCreate(P(path), 0, h), kDosOk);
    ASSERT_TRUE(DosParseFault("write:112:1:3", dosFaults));
    uint16_t done = 0;
    EXPECT_EQ(DosWrite(h, "whole", 5, done), kDosOk);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(DosWrite(h, "abcdef", 6, done), kDosOk);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(DosWrite(h, "more", 4, done), kDosOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(DosClose(h), kDosOk);
    EXPECT_EQ(ReadFile(path), "wholeabc");
}

}  // namespace
