// applylocal.exe run as a sysop's script would run it, its keys read from
// a file: the block it appends to applys.txt is the one the other builds
// write for the same keys, byte for byte, and Ctrl-C ends it with 255 and
// nothing written.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/applys.h"
#include "tests/support/session.h"

using namespace testsupport;

namespace {

// Starts applylocal.exe in `dir` with standard input from a file of `keys`
// (named `name` there) as a CP437 terminal's bytes; nullptr when it could
// not be started.
HANDLE StartApplyLocal(const TempDir& dir, const std::string& keys, const std::string& name = "keys") {
    const std::string keyFile = dir / (name + ".in");
    WriteFile(keyFile, keys);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE in = CreateFileA(keyFile.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE out = CreateFileA((dir / (name + ".out")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION process = {};
    // A CP437 caller's terminal (the ANSI-BBS profile): an Esc is a key of
    // its own, whatever follows it at once.
    SetEnvironmentVariableA("APPLY_CHARSET", "cp437");
    std::string command = "\"" + BuildDir() + "/applylocal.exe\"";
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.path().c_str(),
                                        &start, &process);
    CloseHandle(in);
    CloseHandle(out);
    EXPECT_TRUE(started) << "CreateProcess: " << GetLastError();
    if (!started) return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The exit code of a started applylocal.exe, or -1 when it did not start
// or end within 20 s.
int ExitOf(HANDLE process) {
    if (process == nullptr) return -1;
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    else TerminateProcess(process, 1);
    CloseHandle(process);
    return code == STILL_ACTIVE ? -1 : static_cast<int>(code);
}

int RunApplyLocal(const TempDir& dir, const std::string& keys) { return ExitOf(StartApplyLocal(dir, keys)); }

std::string Keys(const std::vector<std::string>& answers) {
    std::string keys;
    for (const std::string& a : answers) keys += a + "\r";
    return keys;
}

TEST(WindowsApplyLocal, AppendsTheBlockOfTheOtherBuildsAfterWhatTheFileHeld) {
    const struct {
        const char* name;
        std::vector<std::string> answers;
    } cases[] = {
        {"plain", {"Ana", "Calle 1", "555-1234", "La BBS", "sysop", "10", "me gusta", "hola"}},
        {"empty answers", {"x", "", "", "", "", "", "", ""}},
        // A CP437 byte is stored as it came: ñ is A4h.
        {"cp437 bytes", {"Mu\xa4oz", "Jos\x82", "1", "b", "g", "o", "r", "\xad?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string before = ApplysBlockText({"first", "", "", "", "", "", "", ""});
        WriteFile(dir / "applys.txt", before);
        EXPECT_EQ(RunApplyLocal(dir, Keys(c.answers)), 0);
        EXPECT_EQ(ReadFile(dir / "applys.txt"), before + ApplysBlockText(c.answers));
    }
}

// Line editing reaches the block as on the other builds: Backspace takes
// the last character, Esc the line.
TEST(WindowsApplyLocal, EditedAnswersAreStoredAsEdited) {
    TempDir dir;
    EXPECT_EQ(RunApplyLocal(dir,
                            "Anx\bna\rzzz\x1b"
                            "Calle\r2\r3\r4\r5\r6\r7\r"),
              0);
    EXPECT_EQ(ReadFile(dir / "applys.txt"), ApplysBlockText({"Anna", "Calle", "2", "3", "4", "5", "6", "7"}));
}

// Either way out mid-form ends with 255 and writes nothing: Ctrl-C (the
// keys after it would complete the form), and the end of the keys.
TEST(WindowsApplyLocal, CtrlCOrTheKeysEndingMidFormEndWith255AndWriteNothing) {
    const struct {
        const char* name;
        std::string keys;
    } cases[] = {
        {"Ctrl-C",
         "Ana\rCalle\r\x03"
         "3\r4\r5\r6\r7\r8\r"},
        {"keys end", "Ana\rCalle\r3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EQ(RunApplyLocal(dir, c.keys), 255);
        EXPECT_FALSE(FileExists(dir / "applys.txt"));
    }
}

}  // namespace
