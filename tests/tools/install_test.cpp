// make install lays out the programs, the launcher and the manual pages, and
// every manual page renders without a warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const char* const kPages[] = {"applydoor.1", "applylocal.1", "applydoor-records.1", "applydoor-run.1"};

bool Executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

}  // namespace

TEST(Install, LaysOutProgramsLauncherAndPages) {
    TempDir dest;
    RunOptions opts;
    opts.env.push_back({"DESTDIR", dest.path()});
    const Result r = RunTool({"cmake", "--install", BuildDir(), "--prefix", "/usr"}, opts);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* program : {"applydoor", "applylocal", "applydoor-records", "applydoor-run"})
        EXPECT_TRUE(Executable(dest / "usr/bin/" + program)) << program;
    for (const char* page : kPages)
        EXPECT_EQ(ReadFile(dest / "usr/share/man/man1/" + page), ReadFile(SourceDir() + "/man/" + page)) << page;

    // The installed launcher finds the installed tool beside it.
    const Result help = RunTool({dest / "usr/bin/applydoor-run"});
    EXPECT_EQ(help.code, 2);
    EXPECT_NE(help.err.find("run needs DROPFILE [NODE]"), std::string::npos) << help.err;
}

TEST(ManualPages, RenderWithoutWarnings) {
    for (const char* page : kPages) {
        SCOPED_TRACE(page);
        RunOptions opts;
        opts.env.push_back({"MANWIDTH", "80"});
        const Result r = RunTool({"man", "--warnings", "-l", SourceDir() + "/man/" + page}, opts);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
    }
}
