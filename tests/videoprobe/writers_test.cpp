// The cell writers: where cells land, which bytes they keep, and the
// retrace wait before every single access when snowCheck is set.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "tests/videoprobe/writers.h"

namespace {

uint16_t Offset(int row, int column) { return static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2); }

class Writers : public VideoFixture {
protected:
    void SetUp() override {
        VideoFixture::SetUp();
        ProbeVideo();  // VGA, mode 3: B800h, no snow check
        ASSERT_FALSE(videoProbe.snowCheck);
    }
    static uint8_t Char(int row, int column) { return video.colourMemory[Offset(row, column)]; }
    static uint8_t Attr(int row, int column) { return video.colourMemory[Offset(row, column) + 1]; }
    static void Fill(uint8_t ch, uint8_t attr) {
        for (uint32_t i = 0; i < kVideoSegmentBytes; i += 2) {
            video.colourMemory[i] = ch;
            video.colourMemory[i + 1] = attr;
        }
    }
};

TEST_F(Writers, WriteTextAttrRunsPastColumn80IntoTheNextRow) {
    WriteTextAttr(PString("AB"), 1, 80, 0x1E);
    EXPECT_EQ(Char(1, 80), 'A');
    EXPECT_EQ(Attr(1, 80), 0x1E);
    EXPECT_EQ(Char(2, 1), 'B');
    EXPECT_EQ(Attr(2, 1), 0x1E);
    EXPECT_EQ(Char(1, 79), 0);
    EXPECT_EQ(Char(2, 2), 0);
    EXPECT_EQ(videoBios.statusReads, 0u) << "no port access without snowCheck";
}

TEST_F(Writers, RowsAre160BytesInA40ColumnMode) {
    Reset(VideoAdapter::Vga, 1, 25);
    ProbeVideo();
    ASSERT_EQ(videoProbe.screenColumns, 40);
    WriteTextAttr(PString("X"), 2, 1, 0x07);
    PaintAttr(1, 3, 2, 0x4F);
    EXPECT_EQ(video.colourMemory[160], 'X');
    EXPECT_EQ(video.colourMemory[80], 0) << "not 40 cells a row";
    EXPECT_EQ(video.colourMemory[320 + 3], 0x4F);
}

TEST_F(Writers, Mode7WritesTheMonochromeMemory) {
    Reset(VideoAdapter::Mda, 7, 25);
    ProbeVideo();
    WriteTextAttr(PString("M"), 3, 5, 0x70);
    EXPECT_EQ(video.monoMemory[Offset(3, 5)], 'M');
    EXPECT_EQ(video.monoMemory[Offset(3, 5) + 1], 0x70);
    EXPECT_EQ(video.colourMemory[Offset(3, 5)], 0);
}

TEST_F(Writers, WriteTextOnlyKeepsAttributesAndPaintAttrKeepsCharacters) {
    Fill('.', 0x07);
    WriteTextOnly(PString("hey"), 5, 79);
    EXPECT_EQ(Char(5, 79), 'h');
    EXPECT_EQ(Char(5, 80), 'e');
    EXPECT_EQ(Char(6, 1), 'y');
    EXPECT_EQ(Char(6, 2), '.');
    for (int c : {79, 80}) EXPECT_EQ(Attr(5, c), 0x07);
    EXPECT_EQ(Attr(6, 1), 0x07);

    PaintAttr(3, 5, 80, 0x2A);
    EXPECT_EQ(Attr(5, 79), 0x07);
    EXPECT_EQ(Attr(5, 80), 0x2A);
    EXPECT_EQ(Attr(6, 1), 0x2A);
    EXPECT_EQ(Attr(6, 2), 0x2A);
    EXPECT_EQ(Attr(6, 3), 0x07);
    EXPECT_EQ(Char(5, 80), 'e');
    EXPECT_EQ(Char(6, 1), 'y');
    EXPECT_EQ(Char(6, 2), '.');
}

TEST_F(Writers, CopiesMoveCellsBetweenScreenAndProgramMemory) {
    WriteTextAttr(PString("copy"), 10, 78, 0x31);
    uint8_t saved[8] = {};
    CopyFromScreen(FarPtr{0xB800, Offset(10, 78)}, FarAddress(saved), 4);
    const uint8_t expected[8] = {'c', 0x31, 'o', 0x31, 'p', 0x31, 'y', 0x31};
    EXPECT_EQ(0, std::memcmp(saved, expected, 8));

    CopyToScreen(FarAddress(saved), FarPtr{0xB800, Offset(1, 1)}, 4);
    EXPECT_EQ(0, std::memcmp(video.colourMemory, expected, 8));
    EXPECT_EQ(Char(1, 5), 0) << "only count cells";

    // Screen to screen, colour to monochrome memory.
    CopyFromScreen(FarPtr{0xB800, 0}, FarPtr{0xB000, Offset(2, 1)}, 2);
    EXPECT_EQ(0, std::memcmp(video.monoMemory + 160, expected, 4));
    EXPECT_EQ(video.monoMemory[164], 0);
}

// Every writer and both copies with nothing to do: no store, no wait.
TEST_F(Writers, ZeroCountsWriteNothingAndWaitForNothing) {
    Reset(VideoAdapter::Cga, 3, 25);
    ProbeVideo();
    ASSERT_TRUE(videoProbe.snowCheck);
    uint8_t buffer[4] = {9, 9, 9, 9};
    WriteTextAttr(PString(""), 1, 1, 0x07);
    WriteTextOnly(PString(""), 1, 1);
    PaintAttr(0, 1, 1, 0x07);
    CopyFromScreen(FarPtr{0xB800, 0}, FarAddress(buffer), 0);
    CopyToScreen(FarAddress(buffer), FarPtr{0xB800, 0}, 0);
    EXPECT_EQ(videoBios.statusReads, 0u);
    EXPECT_EQ(buffer[0], 9);
    for (uint32_t i = 0; i < kVideoSegmentBytes; ++i) ASSERT_EQ(video.colourMemory[i], 0) << i;
}

// --- snow check --------------------------------------------------------

// A status port following a script and, at each read, a hook that can look
// at or change memory mid-wait.
struct StatusScript {
    std::vector<uint8_t> values;
    size_t next = 0;
    std::function<void()> onRead;
};
StatusScript script;

uint8_t ScriptedStatus() {
    if (script.onRead) script.onRead();
    const size_t i = script.next++;
    if (i < script.values.size()) return script.values[i];
    // Past the script: display and retrace by turns, so a wrong wait costs
    // extra reads rather than hanging.
    return (i - script.values.size()) % 2 == 0 ? 0x00 : 0x01;
}

class SnowCheck : public Writers {
protected:
    void SetUp() override {
        VideoFixture::SetUp();
        Reset(VideoAdapter::Cga, 3, 25);
        ProbeVideo();
        ASSERT_TRUE(videoProbe.snowCheck);
        script = StatusScript{};
    }
    void TearDown() override {
        script = StatusScript{};
        VideoFixture::TearDown();
    }
    static void Cycle(std::vector<uint8_t> period, int repeats) {
        script.values.clear();
        for (int i = 0; i < repeats; ++i) script.values.insert(script.values.end(), period.begin(), period.end());
        SetStatusSource(ScriptedStatus);
    }
};

// Display, display, horizontal retrace: each wait takes exactly these three
// reads, so the read count tells how many waits there were.
struct AccessCase {
    const char* name;
    std::function<void()> write;
    uint32_t accesses;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class WaitPerAccess : public SnowCheck, public ::testing::WithParamInterface<AccessCase> {};

uint8_t copyBuffer[64];

const AccessCase kAccessCases[] = {
    {"write_text_attr", [] { WriteTextAttr(PString("ABCDE"), 1, 78, 0x07); }, 5},
    {"write_text_only", [] { WriteTextOnly(PString("ABC"), 2, 1); }, 3},
    {"paint_attr", [] { PaintAttr(7, 1, 79, 0x70); }, 7},
    {"copy_from_screen",
     [] {
         CopyFromScreen(FarPtr{0xB800, 0}, FarAddress(copyBuffer), 9);
     },
     9},
    {"copy_to_screen",
     [] {
         CopyToScreen(FarAddress(copyBuffer), FarPtr{0xB800, 320}, 4);
     },
     4},
};

TEST_P(WaitPerAccess, OneWaitBeforeEachAccess) {
    Cycle({0x00, 0x00, 0x01}, 40);
    GetParam().write();
    EXPECT_EQ(videoBios.statusReads, 3 * GetParam().accesses);
}

INSTANTIATE_TEST_SUITE_P(Writers, WaitPerAccess, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WaitCase {
    const char* name;
    std::vector<uint8_t> status;
    uint32_t reads;  // reads of one wait
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

const WaitCase kWaitCases[] = {
    {"vertical_retrace_at_once", {0x09}, 1},
    {"display_then_horizontal", {0x00, 0x00, 0x00, 0x01}, 4},
    // A horizontal retrace already under way is let go: wait for the next.
    {"horizontal_in_progress", {0x01, 0x01, 0x00, 0x00, 0x01}, 5},
    {"vertical_during_horizontal", {0x01, 0x09}, 2},
};

class WaitShape : public SnowCheck, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitShape, AccessComesAfterTheLastRead) {
    script.values = GetParam().status;
    script.onRead = [] { EXPECT_EQ(video.colourMemory[Offset(4, 4) + 1], 0) << "stored before the wait ended"; };
    SetStatusSource(ScriptedStatus);
    PaintAttr(1, 4, 4, 0x5A);
    EXPECT_EQ(videoBios.statusReads, GetParam().reads);
    EXPECT_EQ(video.colourMemory[Offset(4, 4) + 1], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Status, WaitShape, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The copies differ in where the wait sits: CopyFromScreen reads the source
// inside the retrace, CopyToScreen before the wait. A source cell changed
// during the wait shows which.
TEST_F(SnowCheck, CopyFromScreenReadsTheSourceAfterTheWait) {
    WriteTextAttr(PString("o"), 1, 1, 0x07);
    script.values = {0x00, 0x01};
    script.onRead = [] { video.colourMemory[0] = 'n'; };
    SetStatusSource(ScriptedStatus);
    uint8_t cell[2] = {};
    CopyFromScreen(FarPtr{0xB800, 0}, FarAddress(cell), 1);
    EXPECT_EQ(cell[0], 'n');
}

TEST_F(SnowCheck, CopyToScreenReadsTheSourceBeforeTheWait) {
    static uint8_t cell[2] = {'o', 0x07};
    script.values = {0x00, 0x01};
    script.onRead = [] { cell[0] = 'n'; };
    SetStatusSource(ScriptedStatus);
    CopyToScreen(FarAddress(cell), FarPtr{0xB800, 0}, 1);
    EXPECT_EQ(video.colourMemory[0], 'o');
    EXPECT_EQ(video.colourMemory[1], 0x07);
}

// The emulated CGA's own status cycle lets every wait end, and a whole
// screen of cells costs at least one read each.
TEST_F(SnowCheck, TheEmulatedCycleEndsEveryWait) {
    PaintAttr(2000, 1, 1, 0x1F);
    EXPECT_EQ(Attr(25, 80), 0x1F);
    EXPECT_GE(videoBios.statusReads, 2000u);
}

}  // namespace
