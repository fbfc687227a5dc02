// The console operations against the cell grid, the line editor, and the
// ends of the process that the console brings about (Ctrl-Break, hang-up).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"
#include "platform/runtime/process.h"
#include "tests/support/fake_console.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    FakeBackend fake;

    void SetUp() override { Start(80, 25); }
    void TearDown() override { SetConsoleBackend(nullptr); }

    void Start(uint16_t cols, uint16_t rows, uint8_t x = 1, uint8_t y = 1) {
        VideoSetScreen(cols, rows);
        console = ConsoleState{};
        fake.startColumn = x;
        fake.startRow = y;
        SetConsoleBackend(&fake);
        ConsoleStartup();
    }
    // Row text of the screen (trailing blanks cut).
    static std::string Row(int y) {
        std::string s;
        for (int x = 1; x <= video.columns; ++x) s += static_cast<char>(Cell(x, y)[0]);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static const uint8_t* Cell(int x, int y) { return VideoDisplayMemory() + (y - 1) * VideoRowBytes() + (x - 1) * 2; }
    static void Fill(char ch, uint8_t attr) {
        for (int y = 1; y <= video.rows; ++y)
            for (int x = 1; x <= video.columns; ++x) {
                uint8_t* c = VideoDisplayMemory() + (y - 1) * VideoRowBytes() + (x - 1) * 2;
                c[0] = static_cast<uint8_t>(ch);
                c[1] = attr;
            }
    }
};

TEST_F(ConsoleTest, StartupTakesCursorAndAttributeFromTheScreen) {
    VideoSetScreen(80, 30);
    VideoPoke(kColourTextSegment, (9 * 80 + 4) * 2 + 1, 0x9E);  // blinking yellow on blue at 5,10
    console = ConsoleState{};
    fake.startColumn = 5;
    fake.startRow = 10;
    ConsoleStartup();
    EXPECT_EQ(console.cursorX, 5);
    EXPECT_EQ(console.cursorY, 10);
    EXPECT_EQ(console.textAttribute, 0x1E);  // bit 7 cleared
    EXPECT_EQ(console.windowRight, 80);
    EXPECT_EQ(console.windowBottom, 30);
}

TEST_F(ConsoleTest, StartupWithoutACursorReportIsTopLeftInGrey) {
    Start(80, 25, 0, 0);  // the terminal did not say
    EXPECT_EQ(console.cursorX, 1);
    EXPECT_EQ(console.cursorY, 1);
    EXPECT_EQ(console.textAttribute, 0x07);
}

TEST_F(ConsoleTest, FortyColumnRowsAreEightyBytesApart) {
    Start(40, 25);
    WriteText("0123456789012345678901234567890123456789AB");
    EXPECT_EQ(VideoPeek(kColourTextSegment, 0), '0');
    EXPECT_EQ(VideoPeek(kColourTextSegment, 80), 'A');  // wrapped to row 2
    EXPECT_EQ(Row(2), "AB");
}

TEST_F(ConsoleTest, TextWrapsAtTheWindowsRightEdgeAndScrollsOnlyTheWindow) {
    Fill('#', 0x07);
    SetWindow(5, 2, 10, 4);
    console.textAttribute = 0x1F;
    WriteText("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(Row(1), std::string(80, '#'));
    EXPECT_EQ(Row(2), "####mnopqr" + std::string(70, '#'));
    EXPECT_EQ(Row(3), "####stuvwx" + std::string(70, '#'));
    EXPECT_EQ(Row(4), "####yz    " + std::string(70, '#'));
    EXPECT_EQ(Row(5), std::string(80, '#'));
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(Cell(6, 2)[1], 0x1F);
    EXPECT_EQ(Cell(4, 2)[1], 0x07);
    ASSERT_EQ(fake.scrolls.size(), 2u);
    EXPECT_EQ(fake.scrolls[0], "5,2,10,4");
}

TEST_F(ConsoleTest, LineFeedAtTheBottomScrollsInABlankRowOfTheTextAttribute) {
    SetWindow(1, 3, 80, 5);
    console.textAttribute = 0x4F;
    WriteLine("one");
    WriteLine("two");
    WriteLine("three");
    EXPECT_EQ(Row(3), "two");
    EXPECT_EQ(Row(4), "three");
    EXPECT_EQ(Row(5), "");
    EXPECT_EQ(Cell(40, 5)[1], 0x4F);
    EXPECT_EQ(CursorRow(), 3);
}

TEST_F(ConsoleTest, ControlBytesMoveTheCursorOrBeep) {
    SetWindow(3, 1, 20, 5);
    WriteText("abc\rX");
    EXPECT_EQ(Row(1), "  Xbc");
    WriteText("\b\b\b\bY");  // BS stops at the window's left edge
    EXPECT_EQ(Row(1), "  Ybc");
    const uint8_t col = CursorColumn();
    WriteText("\a");
    EXPECT_EQ(fake.beeps, 1);
    EXPECT_EQ(CursorColumn(), col);
    EXPECT_EQ(Row(1), "  Ybc");
    WriteText("\nZ");  // LF keeps the column
    EXPECT_EQ(Row(2), "   Z");
    // Every other byte is a glyph, the escape byte too.
    WriteText("\x1b\x01\x0c");
    EXPECT_EQ(Row(2), "   Z\x1b\x01\x0c");
}

TEST_F(ConsoleTest, ClearWindowFillsOnlyTheWindowInTheTextAttribute) {
    Fill('#', 0x07);
    SetWindow(2, 2, 4, 3);
    console.textAttribute = 0x70;
    WriteText("xy");
    ClearWindow();
    EXPECT_EQ(Row(1), std::string(80, '#'));
    EXPECT_EQ(Row(2), "#   " + std::string(76, '#'));
    EXPECT_EQ(Row(3), "#   " + std::string(76, '#'));
    EXPECT_EQ(Cell(3, 3)[1], 0x70);
    EXPECT_EQ(Cell(5, 3)[1], 0x07);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(console.cursorX, 2);
}

TEST_F(ConsoleTest, SetWindowRefusesBadRectangles) {
    struct Case {
        uint8_t x1, y1, x2, y2;
        bool taken;
    } cases[] = {
        {1, 3, 80, 25, true},  {10, 10, 10, 10, true}, {5, 1, 4, 25, false},  {1, 6, 80, 5, false},
        {0, 1, 80, 25, false}, {1, 0, 80, 25, false},  {1, 1, 81, 25, false}, {1, 1, 80, 26, false},
    };
    for (const Case& c : cases) {
        SetWindow(1, 1, 80, 25);
        MoveCursor(7, 7);
        SetWindow(c.x1, c.y1, c.x2, c.y2);
        if (c.taken) {
            EXPECT_EQ(console.windowLeft, c.x1);
            EXPECT_EQ(console.windowTop, c.y1);
            EXPECT_EQ(console.windowRight, c.x2);
            EXPECT_EQ(console.windowBottom, c.y2);
            EXPECT_EQ(console.cursorX, c.x1);
            EXPECT_EQ(console.cursorY, c.y1);
        } else {
            EXPECT_EQ(console.windowLeft, 1) << int(c.x1) << "," << int(c.y1);
            EXPECT_EQ(console.windowBottom, 25);
            EXPECT_EQ(console.cursorX, 7);  // nothing changed
        }
    }
}

TEST_F(ConsoleTest, MoveCursorIsRelativeToTheWindowAndIgnoredOutsideIt) {
    SetWindow(11, 6, 20, 10);
    MoveCursor(3, 2);
    EXPECT_EQ(console.cursorX, 13);
    EXPECT_EQ(console.cursorY, 7);
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 2);
    MoveCursor(11, 1);
    MoveCursor(1, 6);
    MoveCursor(0, 1);
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 2);
    MoveCursor(10, 5);
    EXPECT_EQ(console.cursorX, 20);
    EXPECT_EQ(console.cursorY, 10);
}

TEST_F(ConsoleTest, LongWritesPassTheBufferWholeAndArePaintedAtTheirEnd) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    const int before = fake.paints;
    WriteText(text.c_str());
    EXPECT_EQ(fake.shown, text);
    EXPECT_EQ(Row(1), text.substr(0, 80));
    EXPECT_EQ(Row(4), text.substr(240, 60));
    EXPECT_EQ(console.outCount, 0);
    EXPECT_GE(fake.paints, before + 1);
}

TEST_F(ConsoleTest, DirectStoresIntoVideoMemoryAreWhatTheConsoleShowsOver) {
    // The status bar stores into B800h; the console's own writes go to the
    // same memory and leave those rows alone.
    VideoPoke(kColourTextSegment, 0, 'S');
    VideoPoke(kColourTextSegment, 1, 0x1F);
    SetWindow(1, 3, 80, 25);
    ClearWindow();
    WriteLine("form");
    EXPECT_EQ(Row(1), "S");
    EXPECT_EQ(Cell(1, 1)[1], 0x1F);
    EXPECT_EQ(Row(3), "form");
}

TEST_F(ConsoleTest, MonochromeModeWritesTheB000Memory) {
    video.mode = 7;
    WriteText("mono");
    EXPECT_EQ(VideoPeek(kMonoTextSegment, 0), 'm');
    EXPECT_EQ(VideoPeek(kColourTextSegment, 0), ' ');
    video.mode = 3;
}

// ---- line input ----

struct LineCase {
    const char* name;
    std::vector<std::string> earlier;  // lines typed before, each ending in CR
    std::vector<uint16_t> keys;        // the line under test
    std::string line;
    std::string echo;
};

// Shown by its name, so the case list stays readable.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr uint16_t kUp = 0x4800, kF1 = 0x3B00, kDel = 0x5300;
const std::string kRub = "\b \b";

std::string Times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

class LineInput : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineInput, KeysGiveLineAndEcho) {
    const LineCase& c = GetParam();
    for (const std::string& e : c.earlier) {
        for (uint16_t k : Keys(e)) fake.keys.push_back(k);
        PString ignored;
        ReadLine(ignored);
    }
    fake.shown.clear();
    for (uint16_t k : c.keys) fake.keys.push_back(k);
    PString line;
    ReadLine(line);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.Data()), line.Length()), c.line);
    EXPECT_EQ(fake.shown, c.echo);
    EXPECT_TRUE(fake.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineInput,
    ::testing::Values(
        LineCase{"Plain", {}, Keys("abc\r"), "abc", "abc\r\n"}, LineCase{"EnterAtOnce", {}, Keys("\r"), "", "\r\n"},
        LineCase{"BackspaceOnEmptyDoesNothing",
                 {},
                 Keys("\b\x13"
                      "a\r"),
                 "a",
                 "a\r\n"},
        LineCase{"BackspaceAndCtrlSRemoveTheLast",
                 {},
                 Keys("abc\b\x13"
                      "d\r"),
                 "ad",
                 "abc" + kRub + kRub + "d\r\n"},
        LineCase{"EscRemovesAll",
                 {},
                 Keys("hello\x1b"
                      "X\r"),
                 "X",
                 "hello" + Times(kRub, 5) + "X\r\n"},
        LineCase{"CtrlARemovesAll", {}, Keys("hi\x01\r"), "", "hi" + kRub + kRub + "\r\n"},
        LineCase{"EscOnEmptyEchoesNothing", {}, Keys("\x1b\r"), "", "\r\n"},
        LineCase{"IgnoredKeys",
                 {},
                 Keys("a\x1a\x02\x0a\x09") + std::vector<uint16_t>{kUp, kF1, kDel} + Keys("b\r"),
                 "ab",
                 "ab\r\n"},
        LineCase{"Cp437BytesPassUnchanged", {}, Keys("a\xA4\xFF\r"), "a\xA4\xFF", "a\xA4\xFF\r\n"},
        LineCase{"LimitIs126",
                 {},
                 Keys(std::string(130, 'x') + "\r"),
                 std::string(126, 'x'),
                 std::string(126, 'x') + "\r\n"},
        LineCase{"FirstLineHasNoTemplate", {}, Keys("\x04\x06\r"), "", "\r\n"},
        LineCase{"EscThenCtrlFRetypes", {}, Keys("abc\x1b\x06\r"), "abc", "abc" + Times(kRub, 3) + "abc\r\n"},
        LineCase{"CtrlFRepeatsThePreviousLine", {"hello\r"}, Keys("\x06\r"), "hello", "hello\r\n"},
        LineCase{"CtrlDThreeTimes", {"hello\r"}, Keys("\x04\x04\x04\r"), "hel", "hel\r\n"},
        LineCase{"ThirdCtrlDStopsAtTheShortLinesEnd", {"ab\r"}, Keys("\x04\x04\x04\r"), "ab", "ab\r\n"},
        LineCase{"TypingOverwritesTheTemplate", {"hello\r"}, Keys("J\x06\r"), "Jello", "Jello\r\n"},
        LineCase{"BackspaceThenCtrlD", {"hello\r"}, Keys("\x06\b\b\x04\r"), "hell", "hello" + kRub + kRub + "l\r\n"},
        LineCase{"TypingPastTheOldEndExtendsTheTemplate",
                 {"hi\r"},
                 Keys("abcdef\x1b\x06\r"),
                 "abcdef",
                 "abcdef" + Times(kRub, 6) + "abcdef\r\n"},
        LineCase{"TemplateStopsAtTheLastLinesEnd", {"abcdef\r", "xy\r"}, Keys("\x06\r"), "xy", "xy\r\n"},
        LineCase{"TemplateCopyKeepsTheLimit",
                 {std::string(126, 'q') + "\r"},
                 Keys("z\x06\x04\r"),
                 "z" + std::string(125, 'q'),
                 "z" + std::string(125, 'q') + "\r\n"},
        LineCase{"CtrlDAtTheTemplatesEndDoesNothing", {"abc\r"}, Keys("\x06\x04\x04\r"), "abc", "abc\r\n"}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return i.param.name; });

TEST_F(ConsoleTest, EchoShowsAtTheCursorInTheTextAttribute) {
    console.textAttribute = 0x1E;
    MoveCursor(10, 4);
    fake.keys = {'o', 'k', '\r'};
    PString line;
    ReadLine(line);
    EXPECT_EQ(Row(4), "         ok");
    EXPECT_EQ(Cell(10, 4)[1], 0x1E);
    EXPECT_EQ(console.cursorY, 5);
    EXPECT_EQ(console.cursorX, 1);
}

TEST_F(ConsoleTest, KeyWaitsArePaintedFirst) {
    fake.keys = {'a', '\r'};
    const int before = fake.paints;
    PString line;
    ReadLine(line);
    // One paint before each of the two key waits, one after each echo.
    EXPECT_GE(fake.paints - before, 4);
}

TEST_F(ConsoleTest, ScreenCursorAndKeyServices) {
    ConsoleSetScreenCursor(70, 20);
    EXPECT_EQ(console.cursorX, 70);
    EXPECT_EQ(console.cursorY, 20);
    ConsoleSetScreenCursor(81, 20);  // off the screen: ignored
    EXPECT_EQ(console.cursorX, 70);
    fake.keys = {0x1E61};
    EXPECT_TRUE(ConsoleKeyWaiting());
    EXPECT_EQ(ConsoleReadKey(), 0x1E61);
}

// ---- the ends of the process ----

using ConsoleDeathTest = ConsoleTest;

TEST_F(ConsoleDeathTest, CtrlBreakAfterAWriteEchoesCaretCAndEnds255) {
    auto body = [&] {
        fake.keys = {'x', 'y'};
        SignalBreak();
        WriteLine("shown first");
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(255), "shown<shown first\r\n\\^C\r\n> keys<0>");
}

TEST_F(ConsoleDeathTest, CtrlBreakAtAKeyReadDiscardsPendingKeys) {
    auto body = [&] {
        fake.keys = {'a', 'b', 'c', '\r'};
        SignalBreak();
        PString line;
        ReadLine(line);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(255), "shown<\\^C\r\n> keys<0>");
}

TEST_F(ConsoleDeathTest, CtrlBreakDuringALineEndsIt) {
    auto body = [&] {
        fake.keys = {'a', 'b'};
        fake.breakAfterKeys = true;
        PString line;
        ReadLine(line);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(255), "shown<ab\\^C\r\n>");
}

TEST_F(ConsoleDeathTest, KeyboardGoneEndsWith255WithoutCaretC) {
    auto body = [&] {
        fake.keys = {'a'};
        PString line;
        ReadLine(line);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(255), "shown<a> keys<0>");
}

TEST_F(ConsoleDeathTest, HangUpIsActedOnAfterTheNextWrite) {
    auto body = [&] {
        SignalCallerGone();
        WriteLine("last");
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(255), "shown<last\r\n>");
}

TEST_F(ConsoleDeathTest, HaltShowsPendingOutputAndStopsTheBackend) {
    auto body = [&] {
        const uint8_t bytes[] = {'p', 'e', 'n', 'd'};
        for (uint8_t b : bytes) console.outBuffer[console.outCount++] = b;
        Halt(7);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(7), "shown<pend>");
}

}  // namespace
