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
        runtimeFiles.pendingIoError = 0;
        runtimeFiles.fileMode = kOpenReadWrite;
        dosFaults = DosFaults{};
    }
    void TearDown() override {
        runtimeFiles.pendingIoError = 0;
        runtimeFiles.fileMode = kOpenReadWrite;
        dosFaults = DosFaults{};
    }
    TempDir dir;
};

TEST_F(RuntimeFilesTest, TextIsHandedOnIn128BytePiecesAndAtClose) {
    const std::string path = dir / "t.txt";
    TextFile f;
    Assign(f, P(path));
    Rewrite(f);
    ASSERT_EQ(runtimeFiles.pendingIoError, 0);
    Write(f, P(std::string(100, 'a')));
    EXPECT_EQ(ReadFile(path).size(), 0u);
    Write(f, P(std::string(27, 'b')));
    EXPECT_EQ(ReadFile(path).size(), 0u);
    WriteLn(f, "c");  // byte 128 fills the buffer, CR LF stay in it
    EXPECT_EQ(ReadFile(path), std::string(100, 'a') + std::string(27, 'b') + "c");
    Close(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, 0);
    EXPECT_EQ(ReadFile(path), std::string(100, 'a') + std::string(27, 'b') + "c\r\n");
    EXPECT_EQ(f.state, FileState::Closed);
}

TEST_F(RuntimeFilesTest, PendingErrorSilencesEveryOperation) {
    const std::string path = dir / "t.txt";
    WriteFile(path, "before");
    TextFile f;
    Assign(f, P(path));
    Append(f);
    ASSERT_EQ(runtimeFiles.pendingIoError, 0);
    WriteLn(f, "one");
    runtimeFiles.pendingIoError = 162;
    WriteLn(f, "two");
    Close(f);  // does nothing either: the file stays open, nothing flushed
    EXPECT_EQ(runtimeFiles.pendingIoError, 162);
    EXPECT_EQ(f.state, FileState::Output);
    EXPECT_EQ(f.bufPos, 5);
    TextFile g;
    Assign(g, P(dir / "other.txt"));
    Rewrite(g);
    EXPECT_EQ(g.state, FileState::Closed);
    EXPECT_FALSE(testsupport::FileExists(dir / "other.txt"));
    runtimeFiles.pendingIoError = 0;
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
        runtimeFiles.pendingIoError = 0;
        TextFile f;
        Assign(f, P(dir / "in.txt"));
        if (c.openForInput) Reset(f);
        ASSERT_EQ(runtimeFiles.pendingIoError, 0) << c.what;
        c.run(f);
        EXPECT_EQ(runtimeFiles.pendingIoError, c.error) << c.what;
    }
    EXPECT_EQ(ReadFile(dir / "in.txt"), "x");
}

TEST_F(RuntimeFilesTest, FirstErrorIsKept) {
    TextFile f;
    Assign(f, P(dir / "none/x.txt"));
    Append(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosPathNotFound);
    Write(f, "x");
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosPathNotFound);
}

TEST_F(RuntimeFilesTest, AppendWithoutFileIs2AndOnReadOnlyIs5) {
    TextFile f;
    Assign(f, P(dir / "missing.txt"));
    Append(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosFileNotFound);
    runtimeFiles.pendingIoError = 0;
    WriteFile(dir / "ro.txt", "ro");
    chmod((dir / "ro.txt").c_str(), 0444);
    Assign(f, P(dir / "ro.txt"));
    Append(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosAccessDenied);
    runtimeFiles.pendingIoError = 0;
    uint8_t block[16];
    AppendBlock(f, block, sizeof block);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosAccessDenied);
    EXPECT_EQ(ReadFile(dir / "ro.txt"), "ro");
}

TEST_F(RuntimeFilesTest, FullDiskIs101AndKeepsWhatWasAccepted) {
    const std::string path = dir / "t.txt";
    TextFile f;
    Assign(f, P(path));
    Rewrite(f);
    dosFaults = DosFaults{DosOp::Write, ENOSPC, 0, 100};
    Write(f, P(std::string(200, 'z')));
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosDiskWriteError);
    EXPECT_EQ(ReadFile(path), std::string(100, 'z'));
}

TEST_F(RuntimeFilesTest, FailedFinalFlushStillGivesTheHandleBack) {
    TextFile f;
    Assign(f, P(dir / "t.txt"));
    Rewrite(f);
    WriteLn(f, "x");
    dosFaults = DosFaults{DosOp::Write, EIO, 0, -1};
    Close(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosGeneralFailure);
    EXPECT_EQ(f.state, FileState::Closed);
}

TEST_F(RuntimeFilesTest, CharacterDeviceIsNotSearchedAndEachWriteGoesOut) {
    TextFile f;
    Assign(f, "/dev/full");
    Append(f);
    ASSERT_EQ(runtimeFiles.pendingIoError, 0);
    EXPECT_TRUE(f.device);
    WriteLn(f, "x");  // the device refuses it at once, not at the 128th byte
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosDiskWriteError);
}

// A block file holds its text until the Close, which hands it to the file
// in one write; text past the buffer is error 101 and nothing is written.
TEST_F(RuntimeFilesTest, BlockReachesTheFileWholeAtTheClose) {
    const std::string path = dir / "log.txt";
    WriteFile(path, "earlier\r\n");
    uint8_t block[300];
    TextFile f;
    Assign(f, P(path));
    AppendBlock(f, block, sizeof block);
    ASSERT_EQ(runtimeFiles.pendingIoError, 0);
    for (int i = 0; i < 4; ++i) WriteLn(f, P(std::string(60, static_cast<char>('a' + i))));
    EXPECT_EQ(ReadFile(path), "earlier\r\n") << "written before the Close";
    // One write only: a second one would fail.
    ASSERT_TRUE(DosParseFault("write:EIO:1", dosFaults));
    Close(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, 0);
    std::string lines;
    for (int i = 0; i < 4; ++i) lines += std::string(60, static_cast<char>('a' + i)) + "\r\n";
    EXPECT_EQ(ReadFile(path), "earlier\r\n" + lines);

    dosFaults = DosFaults{};
    AppendBlock(f, block, sizeof block);
    for (int i = 0; i < 5 && runtimeFiles.pendingIoError == 0; ++i) WriteLn(f, P(std::string(60, 'z')));
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosDiskWriteError);
    runtimeFiles.pendingIoError = 0;
    Close(f);
    EXPECT_EQ(ReadFile(path), "earlier\r\n" + lines) << "a part of an overlong block reached the file";
}

// A text file assigned with DosLinks::Refuse is not reached through a link,
// whether it is appended to or made anew.
TEST_F(RuntimeFilesTest, LinkRefusedForAppendAndRewrite) {
    WriteFile(dir / "elsewhere.txt", "x\x1A");
    ASSERT_EQ(symlink((dir / "elsewhere.txt").c_str(), (dir / "cap.txt").c_str()), 0);
    for (void (*open)(TextFile&) :
         {static_cast<void (*)(TextFile&)>(Append), static_cast<void (*)(TextFile&)>(Rewrite)}) {
        runtimeFiles.pendingIoError = 0;
        TextFile f;
        Assign(f, P(dir / "cap.txt"), DosLinks::Refuse);
        open(f);
        EXPECT_EQ(runtimeFiles.pendingIoError, kDosAccessDenied);
        EXPECT_EQ(ReadFile(dir / "elsewhere.txt"), "x\x1A");
    }
}

TEST_F(RuntimeFilesTest, RecordsAreReadWholeElse100) {
    const std::string path = dir / "rec.bin";
    WriteFile(path, std::string(10, 'r') + "abc");
    RecordFile f;
    Assign(f, P(path));
    Reset(f, 10);
    ASSERT_EQ(runtimeFiles.pendingIoError, 0);
    char rec[10] = {};
    Read(f, rec);
    EXPECT_EQ(runtimeFiles.pendingIoError, 0);
    EXPECT_EQ(std::string(rec, 10), std::string(10, 'r'));
    Read(f, rec);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosReadPastEnd);
    runtimeFiles.pendingIoError = 0;
    Close(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, 0);
    Read(f, rec);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosFileNotOpen);
    runtimeFiles.pendingIoError = 0;
    Close(f);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosFileNotOpen);
}

TEST_F(RuntimeFilesTest, RecordResetUsesFileMode) {
    const std::string path = dir / "rec.bin";
    WriteFile(path, std::string(4, 'r'));
    chmod(path.c_str(), 0444);
    RecordFile f;
    Assign(f, P(path));
    Reset(f, 4);
    EXPECT_EQ(runtimeFiles.pendingIoError, kDosAccessDenied);
    runtimeFiles.pendingIoError = 0;
    runtimeFiles.fileMode = kOpenRead | kShareDenyNone;
    Reset(f, 4);
    ASSERT_EQ(runtimeFiles.pendingIoError, 0);
    char rec[4];
    Read(f, rec);
    EXPECT_EQ(runtimeFiles.pendingIoError, 0);
    Close(f);
}

TEST_F(RuntimeFilesTest, AssignCutsTheNameTo79) {
    TextFile f;
    Assign(f, P(std::string(100, 'n')));
    EXPECT_EQ(f.name.Length(), 79);
}

}  // namespace
