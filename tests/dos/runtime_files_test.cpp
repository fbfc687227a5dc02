// Text and record files of the run-time: the 128-byte buffer, the pending
// error that silences every later operation, the state errors and short
// records.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/posix/dos_files.h"
#include "platform/runtime/runtime.h"
#include "tests/support/session.h"
#include "tests/support/text.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using testsupport::P;

namespace {

class RuntimeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pendingIoError = 0;
        fileMode = kOpenReadWrite;
        dosFaults = DosFaults{};
    }
    void TearDown() override {
        pendingIoError = 0;
        fileMode = kOpenReadWrite;
        dosFaults = DosFaults{};
    }
    TempDir dir;
};

TEST_F(RuntimeFilesTest, TextIsHandedOnIn128BytePiecesAndAtClose) {
    const std::string path = dir / "t.txt";
    TextFile f;
    Assign(f, P(path));
    Rewrite(f);
    ASSERT_EQ(pendingIoError, 0);
    Write(f, P(std::string(100, 'a')));
    EXPECT_EQ(ReadFile(path).size(), 0u);
    Write(f, P(std::string(27, 'b')));
    EXPECT_EQ(ReadFile(path).size(), 0u);
    WriteLn(f, "c");  // byte 128 fills the buffer, CR LF stay in it
    EXPECT_EQ(ReadFile(path), std::string(100, 'a') + std::string(27, 'b') + "c");
    Close(f);
    EXPECT_EQ(pendingIoError, 0);
    EXPECT_EQ(ReadFile(path), std::string(100, 'a') + std::string(27, 'b') + "c\r\n");
    EXPECT_EQ(f.state, FileState::Closed);
}

TEST_F(RuntimeFilesTest, PendingErrorSilencesEveryOperation) {
    const std::string path = dir / "t.txt";
    WriteFile(path, "before");
    TextFile f;
    Assign(f, P(path));
    Append(f);
    ASSERT_EQ(pendingIoError, 0);
    WriteLn(f, "one");
    pendingIoError = 162;
    WriteLn(f, "two");
    Close(f);  // does nothing either: the file stays open, nothing flushed
    EXPECT_EQ(pendingIoError, 162);
    EXPECT_EQ(f.state, FileState::Output);
    EXPECT_EQ(f.bufPos, 5);
    TextFile g;
    Assign(g, P(dir / "other.txt"));
    Rewrite(g);
    EXPECT_EQ(g.state, FileState::Closed);
    EXPECT_FALSE(testsupport::FileExists(dir / "other.txt"));
    pendingIoError = 0;
    Close(f);
    EXPECT_EQ(ReadFile(path), "beforeone\r\n");
}

TEST_F(RuntimeFilesTest, StateErrors) {
    WriteFile(dir / "in.txt", "x");
    struct Case {
        const char* what;
        void (*run)(TextFile&);
        bool openForInput;
        uint16_t error;
    } cases[] = {
        {"write to a closed file", [](TextFile& f) { Write(f, "x"); }, false, kDosFileNotOpen},
        {"close of a closed file", [](TextFile& f) { Close(f); }, false, kDosFileNotOpen},
        {"write to an input file", [](TextFile& f) { WriteLn(f, "x"); }, true, kDosNotOpenForOutput},
    };
    for (const Case& c : cases) {
        pendingIoError = 0;
        TextFile f;
        Assign(f, P(dir / "in.txt"));
        if (c.openForInput) Reset(f);
        ASSERT_EQ(pendingIoError, 0) << c.what;
        c.run(f);
        EXPECT_EQ(pendingIoError, c.error) << c.what;
    }
    EXPECT_EQ(ReadFile(dir / "in.txt"), "x");
}

TEST_F(RuntimeFilesTest, FirstErrorIsKept) {
    TextFile f;
    Assign(f, P(dir / "none/x.txt"));
    Append(f);
    EXPECT_EQ(pendingIoError, kDosPathNotFound);
    Write(f, "x");
    EXPECT_EQ(pendingIoError, kDosPathNotFound);
}

TEST_F(RuntimeFilesTest, AppendWithoutFileIs2AndOnReadOnlyIs5) {
    TextFile f;
    Assign(f, P(dir / "missing.txt"));
    Append(f);
    EXPECT_EQ(pendingIoError, kDosFileNotFound);
    pendingIoError = 0;
    WriteFile(dir / "ro.txt", "ro");
    chmod((dir / "ro.txt").c_str(), 0444);
    Assign(f, P(dir / "ro.txt"));
    Append(f);
    EXPECT_EQ(pendingIoError, kDosAccessDenied);
    pendingIoError = 0;
    AppendLocked(f);
    EXPECT_EQ(pendingIoError, kDosAccessDenied);
    EXPECT_EQ(ReadFile(dir / "ro.txt"), "ro");
}

TEST_F(RuntimeFilesTest, FullDiskIs101AndKeepsWhatWasAccepted) {
    const std::string path = dir / "t.txt";
    TextFile f;
    Assign(f, P(path));
    Rewrite(f);
    dosFaults = DosFaults{DosOp::Write, ENOSPC, 0, 100};
    Write(f, P(std::string(200, 'z')));
    EXPECT_EQ(pendingIoError, kDosDiskWriteError);
    EXPECT_EQ(ReadFile(path), std::string(100, 'z'));
}

TEST_F(RuntimeFilesTest, FailedFinalFlushStillGivesTheHandleBack) {
    TextFile f;
    Assign(f, P(dir / "t.txt"));
    Rewrite(f);
    WriteLn(f, "x");
    dosFaults = DosFaults{DosOp::Write, EIO, 0, -1};
    Close(f);
    EXPECT_EQ(pendingIoError, kDosGeneralFailure);
    EXPECT_EQ(f.state, FileState::Closed);
}

TEST_F(RuntimeFilesTest, CharacterDeviceIsNotSearchedAndEachWriteGoesOut) {
    TextFile f;
    Assign(f, "/dev/full");
    Append(f);
    ASSERT_EQ(pendingIoError, 0);
    EXPECT_TRUE(f.device);
    WriteLn(f, "x");  // the device refuses it at once, not at the 128th byte
    EXPECT_EQ(pendingIoError, kDosDiskWriteError);
}

TEST_F(RuntimeFilesTest, RecordsAreReadWholeElse100) {
    const std::string path = dir / "rec.bin";
    WriteFile(path, std::string(10, 'r') + "abc");
    RecordFile f;
    Assign(f, P(path));
    Reset(f, 10);
    ASSERT_EQ(pendingIoError, 0);
    char rec[10] = {};
    Read(f, rec);
    EXPECT_EQ(pendingIoError, 0);
    EXPECT_EQ(std::string(rec, 10), std::string(10, 'r'));
    Read(f, rec);
    EXPECT_EQ(pendingIoError, kDosReadPastEnd);
    pendingIoError = 0;
    Close(f);
    EXPECT_EQ(pendingIoError, 0);
    Read(f, rec);
    EXPECT_EQ(pendingIoError, kDosFileNotOpen);
    pendingIoError = 0;
    Close(f);
    EXPECT_EQ(pendingIoError, kDosFileNotOpen);
}

TEST_F(RuntimeFilesTest, RecordResetUsesFileMode) {
    const std::string path = dir / "rec.bin";
    WriteFile(path, std::string(4, 'r'));
    chmod(path.c_str(), 0444);
    RecordFile f;
    Assign(f, P(path));
    Reset(f, 4);
    EXPECT_EQ(pendingIoError, kDosAccessDenied);
    pendingIoError = 0;
    fileMode = kOpenRead | kShareDenyNone;
    Reset(f, 4);
    ASSERT_EQ(pendingIoError, 0);
    char rec[4];
    Read(f, rec);
    EXPECT_EQ(pendingIoError, 0);
    Close(f);
}

TEST_F(RuntimeFilesTest, AssignCutsTheNameTo79) {
    TextFile f;
    Assign(f, P(std::string(100, 'n')));
    EXPECT_EQ(f.name.Length(), 79);
}

}  // namespace
