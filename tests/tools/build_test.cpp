// A sysop builds and installs the door without GoogleTest: a scratch build
// with GoogleTest out of reach makes and installs the programs, and
// `make test` there says in one line which package is missing; `make dos`
// alone builds the records tool the DOS try-out needs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>

#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

bool Executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

TEST(BuildWithoutGoogleTest, ProgramsBuildAndInstallAndMakeTestSaysWhatIsMissing) {
    TempDir dir;
    RunOptions opts;
    // A make of the outer build must not lend this one its job server.
    opts.env = {{"MAKEFLAGS", ""}, {"MFLAGS", ""}, {"MAKELEVEL", ""}, {"DESTDIR", ""}};
    const std::vector<std::string> make = {
        "make", "-C", SourceDir(), "--no-print-directory", "-j4", "BUILD=" + (dir / "build"), "JOBS=4",
        // Unoptimised: only whether it builds matters here.
        "CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_BUILD_TYPE=Debug"};

    std::vector<std::string> test = make;
    test.push_back("test");
    const Result r = RunTool(test, opts);
    EXPECT_NE(r.code, 0) << r.out << r.err;
    for (const char* program : {"applydoor", "applylocal", "applydoor-records", "applydoor-run"})
        EXPECT_TRUE(Executable(dir / "build/" + program)) << program << "\n" << r.out << r.err;
    EXPECT_FALSE(FileExists(dir / "build/tests/tools/test_tools_bridge")) << "tests built without GoogleTest";
    // One line says it, naming the package; CMake adds no error of its own.
    std::istringstream lines(r.err);
    int naming = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("libgtest-dev") != std::string::npos) {
            ++naming;
            EXPECT_EQ(line,
                      "make test: GoogleTest was not found, so the tests are not built: install the Debian "
                      "package libgtest-dev");
        }
    }
    EXPECT_EQ(naming, 1) << r.err;
    EXPECT_EQ(r.err.find("CMake Error"), std::string::npos) << r.err;

    std::vector<std::string> install = make;
    install.insert(install.end(), {"install", "PREFIX=/usr", "DESTDIR=" + (dir / "root")});
    const Result i = RunTool(install, opts);
    EXPECT_EQ(i.code, 0) << i.out << i.err;
    for (const char* program : {"applydoor", "applylocal", "applydoor-records", "applydoor-run"})
        EXPECT_TRUE(Executable(dir / "root/usr/bin/" + program)) << program;
}

// The DOS try-out starts with the Linux records tool: `make dos` alone, in a
// fresh build directory, builds it with the DOS programs.
TEST(BuildDos, MakeDosAloneBuildsTheRecordsToolToo) {
    TempDir dir;
    RunOptions opts;
    opts.env = {{"MAKEFLAGS", ""}, {"MFLAGS", ""}, {"MAKELEVEL", ""}};
    const Result r = RunTool({"make", "-C", SourceDir(), "--no-print-directory", "-j4", "BUILD=" + (dir / "build"),
                              "JOBS=4", "CMAKE_FLAGS=-DCMAKE_BUILD_TYPE=Debug", "dos"},
                             opts);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* program : {"dos/APPLYDOR.EXE", "dos/APPLYLOC.EXE", "applydoor-records"})
        EXPECT_TRUE(FileExists(dir / "build/" + program)) << program;
    EXPECT_TRUE(Executable(dir / "build/applydoor-records"));
}
