// The file tests' fault setting by errno name, in the Linux and the Windows
// builds alike: each name gives the same DOS number through either build's
// file services (on Windows the name stands for the Win32 error reported
// in that case). Windows refuses a name it has no such error for rather
// than reading the errno value as a Win32 code.
#include <string>

#include <gtest/gtest.h>

#include "platform/hosted/dos_fault.h"
#include "platform/runtime/dos.h"
#include "tests/support/session.h"
#include "tests/support/text.h"

using testsupport::P;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class FaultNames : public ::testing::Test {
protected:
    void SetUp() override { dosFaults = DosFaults{}; }
    void TearDown() override { dosFaults = DosFaults{}; }
    TempDir dir;
};

TEST_F(FaultNames, EachNameGivesTheSameDosNumberOnEveryBuild) {
    const std::string path = dir / "f.txt";
    WriteFile(path, "");
    struct Case {
        const char* fault;
        uint16_t dos;
    } cases[] = {
        {"open:ENOENT", 2},   {"open:ENOTDIR", 3},  {"open:ENAMETOOLONG", 3}, {"open:ELOOP", 3},
        {"open:EMFILE", 4},   {"open:ENFILE", 4},   {"open:EACCES", 5},       {"open:EPERM", 5},
        {"open:EISDIR", 5},   {"open:EBUSY", 5},    {"open:ETXTBSY", 5},      {"open:EINVAL", 5},
        {"open:ENXIO", 152},  {"open:ENODEV", 152}, {"write:EBADF", 6},       {"write:ENOSPC", 101},
        {"write:EFBIG", 101}, {"write:EROFS", 150}, {"write:EIO", 162},       {"commit:EIO", 162},
        {"create:ENOSPC", 5}, {"create:EEXIST", 5}, {"create:ENOENT", 3},     {"create:EROFS", 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        dosFaults = DosFaults{};
        const char* why = nullptr;
        ASSERT_TRUE(DosParseFault(c.fault, dosFaults, &why)) << (why ? why : "");
        DosHandle h = 0;
        uint16_t err = 0, done = 0;
        const std::string fault = c.fault;
        const std::string op = fault.substr(0, fault.find(':'));
        if (op == "open") {
            err = DosOpen(P(path), kOpenRead, h);
        } else if (op == "create") {
            err = DosCreate(P(dir / "new.txt"), 0, h);
        } else {
            ASSERT_EQ(DosOpen(P(path), kOpenReadWrite, h), kDosOk);
            err = op == "write" ? DosWrite(h, "x", 1, done) : DosCommit(h);
            EXPECT_EQ(DosClose(h), kDosOk);
        }
        EXPECT_EQ(err, c.dos);
        EXPECT_EQ(dosFaults.op, DosOp::None);
    }
}

// Names of no file error: the POSIX build takes them as they are (its
// services answer 162 for them); Windows has no Win32 error to stand in.
TEST_F(FaultNames, NamesOfNoFileErrorAreRefusedOnWindowsOnly) {
    for (const char* text : {"write:ECONNRESET", "open:ENOTSOCK", "read:EWOULDBLOCK"}) {
        SCOPED_TRACE(text);
        DosFaults f;
        const char* why = nullptr;
#ifdef _WIN32
        EXPECT_FALSE(DosParseFault(text, f, &why));
        EXPECT_STREQ(why, "this system has no error code for that errno name (give its own error number)");
#else
        EXPECT_TRUE(DosParseFault(text, f, &why)) << (why ? why : "");
        EXPECT_NE(f.hostError, 0);
#endif
    }
}

}  // namespace
