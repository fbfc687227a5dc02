// applydoor on each emulated adapter, run for real inside tmux on a test
// BBS whose records the record tool writes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/session.h"

using namespace testsupport;

namespace {

struct AdapterRun {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool barShown;
};
void PrintTo(const AdapterRun& r, std::ostream* os) { *os << r.name; }

const AdapterRun kRuns[] = {
    {"cga", {{"APPLY_ADAPTER", "cga"}}, true},
    {"cga_mode2", {{"APPLY_ADAPTER", "cga"}, {"APPLY_VIDEO_MODE", "2"}}, true},
    {"ega_mono_in_mode3", {{"APPLY_ADAPTER", "ega-mono"}, {"APPLY_VIDEO_MODE", "3"}}, true},
    // Mode 7 shows the monochrome memory; the bar goes to the colour memory
    // at B800h, as on a monochrome card, so the form runs below empty rows.
    {"mda", {{"APPLY_ADAPTER", "mda"}}, false},
    {"ega_mono", {{"APPLY_ADAPTER", "ega-mono"}}, false},
};

class DoorOnAdapter : public ::testing::TestWithParam<AdapterRun> {
protected:
    void SetUp() override {
        const auto [code, out] = RunCommand({BuildDir() + "/applydoor-records",
                                             "write",
                                             dir.path(),
                                             "1",
                                             "dropFileDir=" + dir.path(),
                                             "captureDir=" + dir.path(),
                                             "fossilPort=1",
                                             "modemSpeed=0",
                                             "parity=N",
                                             "dataBits=8",
                                             "stopBits=1",
                                             "barColor=15",
                                             "barBackground=1",
                                             "barAlertColor=14",
                                             "callerName=Ana Torres",
                                             "callerDetail=Rosario BBS",
                                             "securityLevel=20",
                                             "timeAllowed=60m",
                                             "statusBarOn=1",
                                             "captureOn=0",
                                             "emulation=ANS",
                                             "localSession=1",
                                             "connectBaud=38400"});
        ASSERT_EQ(code, 0) << out;
    }
    TempDir dir;
};

TEST_P(DoorOnAdapter, StartsAndDrawsItsBar) {
    SessionOptions o;
    o.argv = {BuildDir() + "/applydoor", "1"};
    // Unset first: env takes no option after the first assignment.
    o.env = {{"APPLY_FOSSIL", ""},     {"APPLY_TRACE", ""},    {"APPLY_ADAPTER", ""},
             {"APPLY_VIDEO_MODE", ""}, {"SYSTEM", dir.path()}, {"APPLY_TERMINAL", "vt"}};
    for (const auto& e : GetParam().env) o.env.push_back(e);
    o.cwd = dir.path();
    TmuxSession t(o);
    ASSERT_TRUE(t.WaitForScreen("Handle:", 10000)) << t.Screen();
    const std::vector<std::string> lines = t.ScreenLines();
    ASSERT_GE(lines.size(), 3u);
    if (GetParam().barShown) {
        EXPECT_EQ(lines[0].substr(0, 10), "Ana Torres") << t.Screen();
        EXPECT_NE(lines[0].find("SecLvl:[20 ]"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].substr(0, 11), "Rosario BBS") << t.Screen();
        // Bright white on blue: the bar's colours reach the terminal.
        EXPECT_NE(t.ScreenWithAttributes().find("\x1b[97m\x1b[44mAna Torres"), std::string::npos);
    } else {
        EXPECT_EQ(lines[0].find_first_not_of(' '), std::string::npos) << t.Screen();
        EXPECT_EQ(lines[1].find_first_not_of(' '), std::string::npos) << t.Screen();
    }
    EXPECT_NE(lines[2].find("A p p l y"), std::string::npos) << t.Screen();
    EXPECT_FALSE(t.Dead());
}

// The probe runs after the console start-up and before the door start-up:
// its interrupt 10h calls come before the first FOSSIL call, and a CGA
// answers none of the calls that later adapters know.
TEST(DoorProbe, ProbesTheCgaBeforeTheDoorStartsUp) {
    TempDir dir;
    const auto [code, out] = RunCommand({BuildDir() + "/applydoor-records", "write", dir.path(), "1",
                                         "dropFileDir=" + dir.path(), "captureDir=" + dir.path(), "fossilPort=1",
                                         "modemSpeed=0", "statusBarOn=1", "callerName=Ana Torres", "localSession=1"});
    ASSERT_EQ(code, 0) << out;
    SessionOptions o;
    o.argv = {BuildDir() + "/applydoor", "1"};
    o.env = {{"APPLY_FOSSIL", ""},
             {"APPLY_VIDEO_MODE", ""},
             {"SYSTEM", dir.path()},
             {"APPLY_ADAPTER", "cga"},
             {"APPLY_TRACE", dir / "trace"}};
    o.cwd = dir.path();
    TmuxSession t(o);
    ASSERT_TRUE(t.WaitForScreen("Handle:", 10000)) << t.Screen();
    const std::string trace = ReadFile(dir / "trace");
    const size_t firstFossil = trace.find("INT 14h");
    ASSERT_NE(firstFossil, std::string::npos) << trace;
    for (const char* call : {"in  AX=1C00", "in  AX=1200 BX=0032", "in  AX=1A00", "in  AX=1200 BX=FF10 CX=FFFF"}) {
        const size_t at = trace.find(call);
        ASSERT_NE(at, std::string::npos) << call << "\n" << trace;
        EXPECT_LT(at, firstFossil) << call;
        const size_t lineEnd = trace.find('\n', at);
        const std::string line = trace.substr(at, lineEnd - at);
        const std::string in = line.substr(4, line.find(" |") - 4);
        EXPECT_NE(line.find("| out " + in), std::string::npos) << "the CGA left the registers: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, DoorOnAdapter, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
