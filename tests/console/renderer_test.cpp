// The renderer: golden bytes for the moves and colours it must choose, and
// property tests that random screens come out right on a VT model and on a
// strict ANSI-BBS model and never carry a raw control byte.
#include "platform/ansi/renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/console/bbs_term.h"
#include "tests/console/mini_term.h"

namespace {

struct Screen {
    int cols, rows;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> touched;
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>();
    std::string out;

    Screen(int c, int r, Charset cs, TerminalProfile profile = TerminalProfile::Vt)
        : cols(c), rows(r), memory(c * r * 2), touched(c * r) {
        for (size_t i = 0; i < memory.size(); i += 2) memory[i] = ' ', memory[i + 1] = 0x07;
        renderer->Reset(static_cast<uint16_t>(c), static_cast<uint16_t>(r), cs, profile);
        renderer->SetSink(
            [](const uint8_t* b, int n, void* self) {
                static_cast<Screen*>(self)->out.append(reinterpret_cast<const char*>(b), n);
            },
            this);
    }
    void Store(int x, int y, const std::string& text, uint8_t attr = 0x07) {
        for (size_t i = 0; i < text.size(); ++i) {
            const int cell = (y - 1) * cols + (x - 1) + static_cast<int>(i);
            memory[cell * 2] = static_cast<uint8_t>(text[i]);
            memory[cell * 2 + 1] = attr;
            touched[cell] = 1;
        }
    }
    void Fill(uint8_t attr) {
        for (int i = 0; i < cols * rows; ++i) memory[i * 2] = ' ', memory[i * 2 + 1] = attr, touched[i] = 1;
    }
    // One paint; returns just the bytes it sent.
    std::string Paint(int x, int y) {
        out.clear();
        renderer->Paint(memory.data(), static_cast<uint16_t>(cols * 2), touched.data(), static_cast<uint16_t>(x),
                        static_cast<uint16_t>(y));
        return out;
    }
    void ScrollUp(int top, int bottom, uint8_t attr = 0x07) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < cols * 2; ++x) memory[((y - 1) * cols) * 2 + x] = memory[(y * cols) * 2 + x];
        for (int x = 0; x < cols; ++x) {
            memory[((bottom - 1) * cols + x) * 2] = ' ';
            memory[((bottom - 1) * cols + x) * 2 + 1] = attr;
            touched[(bottom - 1) * cols + x] = 1;
        }
        renderer->NoteScroll(static_cast<uint16_t>(top), static_cast<uint16_t>(bottom));
    }
};

TEST(Renderer, UntouchedScreenIsNotPaintedOnlyTheCursorMoves) {
    Screen s(80, 25, Charset::Utf8);
    EXPECT_EQ(s.Paint(1, 1), "\x1b[H");
    EXPECT_EQ(s.Paint(1, 1), "");
}

TEST(Renderer, BlankStoredOverUnknownContentIsPainted) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(1, 1);
    s.Store(1, 1, "  ");
    EXPECT_EQ(s.Paint(3, 1), "\x1b[m  ");
}

TEST(Renderer, EchoOfATypedCharacterCostsExactlyItsBytes) {
    struct Case {
        Charset cs;
        uint8_t ch;
        std::string bytes;
    } cases[] = {
        {Charset::Utf8, 'x', "x"},
        {Charset::Utf8, 0xA4, "\xC3\xB1"},      // ñ
        {Charset::Utf8, 0xD6, "\xE2\x95\x93"},  // ╓
        {Charset::Cp437, 0xA4, "\xA4"},
    };
    for (const Case& c : cases) {
        Screen s(80, 25, c.cs);
        s.Store(1, 3, "ab");
        s.Paint(3, 3);
        s.Store(3, 3, std::string(1, static_cast<char>(c.ch)));
        EXPECT_EQ(s.Paint(4, 3), c.bytes) << int(c.ch);
        // Backspace's echo: back, blank, back.
        s.Store(3, 3, " ");
        EXPECT_EQ(s.Paint(3, 3), "\b \b");
    }
}

TEST(Renderer, ChoosesTheCheapestMove) {
    struct Case {
        const char* name;
        int fromX, fromY, toX, toY;
        std::string bytes;
    } cases[] = {
        {"next line start", 10, 5, 1, 6, "\r\n"}, {"one left", 10, 5, 9, 5, "\b"},
        {"line start", 10, 5, 1, 5, "\r"},        {"far right", 2, 5, 40, 5, "\x1b[40G"},
        {"far left", 60, 5, 55, 5, "\x1b[5D"},    {"one up", 10, 5, 10, 4, "\x1b[A"},
        {"two down", 10, 5, 10, 7, "\n\n"},       {"far away", 70, 20, 5, 2, "\x1b[2;5H"},
        {"home", 70, 20, 1, 1, "\x1b[H"},
    };
    for (const Case& c : cases) {
        Screen s(80, 25, Charset::Utf8);
        s.renderer->SetCursor(static_cast<uint16_t>(c.fromX), static_cast<uint16_t>(c.fromY));
        EXPECT_EQ(s.Paint(c.toX, c.toY), c.bytes) << c.name;
    }
}

TEST(Renderer, StraightRunHasNoMovePerCell) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(1, 1);
    s.Paint(1, 1);
    s.Store(1, 1, "Hello");
    s.Store(1, 2, "World");
    EXPECT_EQ(s.Paint(6, 2), "\x1b[mHello\r\nWorld");
}

TEST(Renderer, ShortGapOfUnchangedCellsIsReprintedRatherThanJumped) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(1, 1);
    s.Store(1, 1, "abcdef");
    s.Paint(7, 1);
    s.Store(1, 1, "X");
    s.Store(3, 1, "Y");
    EXPECT_EQ(s.Paint(7, 1), "\rXbYdef");
}

TEST(Renderer, DosColoursMapToAnsiOrder) {
    struct Case {
        uint8_t attr;
        std::string sgr;
    } cases[] = {
        {0x1F, "\x1b[0;97;44m"},  // bright white on blue
        {0x04, "\x1b[0;31m"},     // red on black
        {0x41, "\x1b[0;34;41m"},  // blue on red
        {0x0E, "\x1b[0;93m"},     // yellow: brown made bright
        {0x08, "\x1b[0;90m"},     // dark grey
        {0x87, "\x1b[0;5m"},      // blinking light grey
        {0x70, "\x1b[0;30;47m"},  // black on light grey
        {0x07, "\x1b[m"},
    };
    for (const Case& c : cases) {
        Screen s(80, 25, Charset::Utf8);
        s.renderer->SetCursor(1, 1);
        s.Store(1, 1, "A", c.attr);
        EXPECT_EQ(s.Paint(2, 1), c.sgr + "A") << std::hex << int(c.attr);
    }
}

TEST(Renderer, ColourChangesSendOnlyWhatDiffers) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(1, 1);
    s.Store(1, 1, "A", 0x1F);
    s.Paint(2, 1);
    s.Store(2, 1, "B", 0x1E);
    EXPECT_EQ(s.Paint(3, 1), "\x1b[93mB");
    s.Store(3, 1, "C", 0x9E);
    EXPECT_EQ(s.Paint(4, 1), "\x1b[5mC");
    s.Store(4, 1, "D", 0x07);
    EXPECT_EQ(s.Paint(5, 1), "\x1b[mD");
}

TEST(Renderer, ControlBytesInCellsAreShownAsGlyphsNeverRaw) {
    struct Case {
        Charset cs;
        uint8_t ch;
        std::string shown;
    } cases[] = {
        {Charset::Utf8, 0x1B, "\xE2\x86\x90"},  // ←, not ESC
        {Charset::Utf8, 0x07, "\xE2\x80\xA2"},  // •, not BEL
        {Charset::Utf8, 0x0D, "\xE2\x99\xAA"},  // ♪, not CR
        {Charset::Utf8, 0x7F, "\xE2\x8C\x82"},  // ⌂
        {Charset::Utf8, 0x00, " "},
        {Charset::Cp437, 0x1B, "<"},
        {Charset::Cp437, 0x07, "\xF9"},
        {Charset::Cp437, 0x7F, "^"},
        {Charset::Cp437, 0x9B, "\x9B"},  // a CP437 glyph, passed as is
    };
    for (const Case& c : cases) {
        Screen s(80, 25, c.cs);
        s.renderer->SetCursor(1, 1);
        s.Paint(1, 1);
        s.Store(1, 1, std::string(1, static_cast<char>(c.ch)));
        EXPECT_EQ(s.Paint(2, 1), "\x1b[m" + c.shown) << int(c.ch);
    }
}

TEST(Renderer, ClearedScreenGoesWithOneErase) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(5, 5);
    s.Fill(0x07);
    EXPECT_EQ(s.Paint(1, 1), "\x1b[m\x1b[2J\x1b[H");
    s.Fill(0x17);  // blue background
    EXPECT_EQ(s.Paint(1, 1), "\x1b[44m\x1b[2J");
}

TEST(Renderer, ClearBelowAStatusBarErasesFromItsRowOn) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(1, 1);
    s.Store(1, 1, std::string(80, '='), 0x1F);
    s.Paint(1, 1);
    for (int y = 3; y <= 25; ++y) s.Store(1, y, std::string(80, ' '));
    EXPECT_EQ(s.Paint(1, 3), "\n\n\x1b[m\x1b[J");
}

// A window of text scrolled twice, a new line after each: the bytes of
// both paints and of the finish.
TEST(Renderer, ScrolledWindowMovesOnTheTerminalAndOnlyTheNewLineIsSent) {
    const struct {
        const char* name;
        TerminalProfile profile;
        TerminalCaps caps;
        int top;
        std::string first, second, finish;
    } cases[] = {
        // The region is set once and kept; the finish gives it back, the
        // cursor where it was.
        {"vt, window under a bar",
         TerminalProfile::Vt,
         {},
         3,
         "\x1b[3;25r\x1b[25H\nnew",
         "\n\rnew",
         "\x1b[r\x1b[25;4H"},
        // A region of the whole screen only where the terminal may have more
        // rows; none where it has just these.
        {"vt, whole screen", TerminalProfile::Vt, {}, 1, "\x1b[1;25r\x1b[25H\nnew", "\n\rnew", "\x1b[r\x1b[25;4H"},
        {"vt, whole screen of a 25-row terminal",
         TerminalProfile::Vt,
         {false, false, false, 25},
         1,
         "\nnew",
         "\n\rnew",
         ""},
        {"ansi-bbs with a region",
         TerminalProfile::AnsiBbs,
         {true, false, false, 0},
         3,
         "\x1b[3;25r\x1b[25H\nnew",
         "\n\rnew",
         "\x1b[r\x1b[25;4H"},
        {"ansi-bbs with delete line, 25 rows",
         TerminalProfile::AnsiBbs,
         {false, true, false, 25},
         3,
         "\x1b[3H\x1b[1M\x1b[25Hnew",
         "\x1b[3H\x1b[1M\x1b[25Hnew",
         ""},
    };
    for (const auto& c : cases) {
        Screen s(80, 25, Charset::Cp437, c.profile);
        s.renderer->SetCaps(c.caps);
        s.renderer->SetCursor(1, 1);
        s.Fill(0x07);
        for (int y = c.top; y <= 25; ++y) s.Store(1, y, std::string(70, static_cast<char>('a' + y % 26)));
        s.Paint(1, 25);
        s.ScrollUp(c.top, 25);
        s.Store(1, 25, "new");
        EXPECT_EQ(s.Paint(4, 25), c.first) << c.name;
        s.ScrollUp(c.top, 25);
        s.Store(1, 25, "new");
        EXPECT_EQ(s.Paint(4, 25), c.second) << c.name;
        s.out.clear();
        s.renderer->Finish();
        EXPECT_EQ(s.out, c.finish) << c.name;
    }
}

// Rows that scroll above others that stay: a region, or lines deleted and
// inserted back, only where no row of the screen or past it moves.
TEST(Renderer, RegionThatEndsAboveTheBottomMovesOnlyItsRows) {
    const struct {
        const char* name;
        TerminalProfile profile;
        TerminalCaps caps;
        std::string bytes;
    } cases[] = {
        {"vt", TerminalProfile::Vt, {}, "\x1b[3;20r\x1b[20H\n\x1b[25H"},
        // Its bottom row's last column would scroll the region if kept.
        {"ansi-bbs with a region",
         TerminalProfile::AnsiBbs,
         {true, false, false, 0},
         "\x1b[3;20r\x1b[20H\n\x1b[r\x1b[25H"},
        {"ansi-bbs with line edits on a 25-row terminal",
         TerminalProfile::AnsiBbs,
         {false, true, false, 25},
         "\x1b[3H\x1b[1M\x1b[20H\x1b[1L\x1b[5B"},
        // The inserted line would push row 25 onto the terminal's row 26.
        {"ansi-bbs with line edits, terminal height unknown", TerminalProfile::AnsiBbs, {false, true, false, 0}, ""},
    };
    for (const auto& c : cases) {
        Screen s(80, 25, Charset::Cp437, c.profile);
        s.renderer->SetCaps(c.caps);
        s.renderer->SetCursor(1, 1);
        s.Fill(0x07);
        for (int y = 3; y <= 25; ++y) s.Store(1, y, std::string(70, static_cast<char>('a' + y % 26)));
        s.Paint(1, 25);
        s.ScrollUp(3, 20);
        const std::string out = s.Paint(1, 25);
        if (c.bytes.empty()) {
            EXPECT_EQ(out.find("\x1b[1L"), std::string::npos) << c.name;  // drawn in place instead
        } else {
            EXPECT_EQ(out, c.bytes) << c.name;
        }
    }
}

TEST(Renderer, LastColumnLeavesNoAssumptionAboutTheColumn) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(79, 1);
    s.Paint(79, 1);
    s.Store(79, 1, "ab");
    s.Store(1, 2, "c");
    // After column 80 the terminal may hold a pending wrap; CR clears it.
    EXPECT_EQ(s.Paint(2, 2), "\x1b[mab\r\nc");
}

// A terminal known to be as wide as the screen wraps after the last column
// as its profile says, so the text after it goes on with no move; not on
// the bottom row of a region kept, where the wrap would scroll it.
TEST(Renderer, LastColumnOfATerminalAsWideAsTheScreenWraps) {
    const struct {
        const char* name;
        TerminalProfile profile;
        uint16_t width;  // the terminal's, as it answered (0: not known)
        int regionRows;  // rows 1..n scrolled first (0: none)
        int row;         // the row whose last column is written
        std::string bytes;
    } cases[] = {
        {"vt, width not known", TerminalProfile::Vt, 0, 0, 5, "ab\r\nc"},
        {"vt, the pending wrap", TerminalProfile::Vt, 80, 0, 5, "abc"},
        {"ansi-bbs, wrapped at once", TerminalProfile::AnsiBbs, 80, 0, 5, "abc"},
        {"vt, 132 columns", TerminalProfile::Vt, 132, 0, 5, "ab\r\nc"},
        {"vt, the region's bottom row", TerminalProfile::Vt, 80, 10, 10, "ab\x1b[11Hc"},
        {"vt, inside the region", TerminalProfile::Vt, 80, 10, 9, "abc"},
    };
    for (const auto& c : cases) {
        Screen s(80, 25, Charset::Cp437, c.profile);
        s.renderer->SetCaps({c.profile == TerminalProfile::AnsiBbs, false, false, 25, c.width});
        s.renderer->SetCursor(1, 1);
        s.Fill(0x07);
        s.Paint(1, 1);
        if (c.regionRows > 0) {
            for (int y = 1; y <= c.regionRows; ++y) s.Store(1, y, std::string(20, static_cast<char>('a' + y)));
            s.Paint(1, 1);
            s.ScrollUp(1, c.regionRows);
            s.Paint(1, 1);
        }
        s.Store(79, c.row, "ab");
        s.Store(1, c.row + 1, "c");
        s.renderer->SetCursor(79, static_cast<uint16_t>(c.row));
        EXPECT_EQ(s.Paint(2, c.row + 1), c.bytes) << c.name;
    }
}

TEST(Renderer, FinishRestoresDefaultColoursOnlyWhenChanged) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->Finish();
    EXPECT_EQ(s.out, "");
    s.Store(1, 1, "A", 0x1F);
    s.Paint(2, 1);
    s.out.clear();
    s.renderer->Finish();
    EXPECT_EQ(s.out, "\x1b[m");
}

// The ANSI-BBS profile: what it sends instead of what such terminals lack.
Screen Bbs(int cols = 80, int rows = 25) { return Screen(cols, rows, Charset::Cp437, TerminalProfile::AnsiBbs); }

TEST(RendererAnsiBbs, DosAttributesAreSentWhole) {
    const struct {
        uint8_t attr;
        std::string sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},  // no default colours: light grey on black like any other
        {0x1F, "\x1b[0;1;37;44m"}, {0x04, "\x1b[0;31;40m"},     {0x0E, "\x1b[0;1;33;40m"},
        {0x87, "\x1b[0;5;37;40m"}, {0x9E, "\x1b[0;1;5;33;44m"}, {0x70, "\x1b[0;30;47m"},
    };
    for (const auto& c : cases) {
        Screen s = Bbs();
        s.renderer->SetCursor(1, 1);
        s.Store(1, 1, "A", c.attr);
        EXPECT_EQ(s.Paint(2, 1), c.sgr + "A") << std::hex << int(c.attr);
    }
}

TEST(RendererAnsiBbs, ColourChangesAddWhatTheyCanAndResetToClear) {
    Screen s = Bbs();
    s.renderer->SetCursor(1, 1);
    const struct {
        uint8_t attr;
        std::string sgr;
    } steps[] = {
        {0x17, "\x1b[0;37;44m"},   {0x1F, "\x1b[1m"},  // bright added
        {0x1E, "\x1b[33m"},                            // only the colour
        {0x9E, "\x1b[5m"},                             // blink added
        {0x1E, "\x1b[0;1;33;44m"},                     // blink cleared: only a reset can
        {0x14, "\x1b[0;31;44m"},                       // bright cleared
        {0x24, "\x1b[42m"},
    };
    int x = 1;
    for (const auto& c : steps) {
        s.Store(x, 1, "A", c.attr);
        EXPECT_EQ(s.Paint(x + 1, 1), c.sgr + "A") << std::hex << int(c.attr);
        ++x;
    }
    s.out.clear();
    s.renderer->Finish();
    EXPECT_EQ(s.out, "\x1b[37;40m");
}

TEST(RendererAnsiBbs, MovesCarryTheirCountAndNoColumnMove) {
    const struct {
        const char* name;
        int fromX, fromY, toX, toY;
        std::string bytes;
    } cases[] = {
        {"next line start", 10, 5, 1, 6, "\r\n"}, {"one left", 10, 5, 9, 5, "\b"},
        {"far right", 2, 5, 40, 5, "\x1b[38C"},   {"far left", 60, 5, 55, 5, "\x1b[5D"},
        {"one up", 10, 5, 10, 4, "\x1b[1A"},      {"far down", 10, 5, 10, 15, "\x1b[10B"},
        {"far away", 70, 20, 5, 2, "\x1b[2;5H"},  {"first row", 70, 20, 5, 1, "\x1b[1;5H"},  // no empty parameter
        {"home", 70, 20, 1, 1, "\x1b[H"},
    };
    for (const auto& c : cases) {
        Screen s = Bbs();
        s.renderer->SetCursor(static_cast<uint16_t>(c.fromX), static_cast<uint16_t>(c.fromY));
        EXPECT_EQ(s.Paint(c.toX, c.toY), c.bytes) << c.name;
    }
}

TEST(RendererAnsiBbs, AfterTheLastColumnTheCursorIsPlacedAbsolutely) {
    Screen s = Bbs();
    s.renderer->SetCursor(79, 1);
    s.Store(79, 1, "ab");
    s.Store(1, 2, "c");
    // A VT is still on row 1, an ANSI-BBS terminal on row 2: only a CUP
    // means the same to both.
    EXPECT_EQ(s.Paint(2, 2), "\x1b[0;37;40mab\x1b[2Hc");
}

TEST(RendererAnsiBbs, EveryEraseOfTheScreenIsFollowedByACursorPosition) {
    Screen s = Bbs();
    s.renderer->SetCursor(5, 5);
    s.Fill(0x07);
    EXPECT_EQ(s.Paint(1, 1), "\x1b[0;37;40m\x1b[2J\x1b[H");
    s.out.clear();
    s.renderer->Redraw();
    s.renderer->Flush();
    EXPECT_EQ(s.out, "\x1b[0;37;40m\x1b[2J\x1b[H");
    // Rows below a bar go line by line: there is no erase below.
    s.Store(1, 1, std::string(80, '='), 0x1F);
    s.Paint(1, 1);
    for (int y = 3; y <= 25; ++y) s.Store(1, y, std::string(80, 'x'));
    s.Paint(1, 3);
    for (int y = 3; y <= 25; ++y) s.Store(1, y, std::string(80, ' '));
    std::string want = "\x1b[K";
    for (int y = 4; y <= 25; ++y) want += "\n\x1b[K";
    EXPECT_EQ(s.Paint(1, 3), want + "\x1b[3H");
}

TEST(RendererAnsiBbs, BottomRightCellIsOnlyErased) {
    Screen s = Bbs();
    s.renderer->SetCursor(1, 1);
    s.Store(79, 25, "ab");
    // Column 79 is written; column 80 of the last row would scroll the screen.
    EXPECT_EQ(s.Paint(1, 1), "\x1b[25;79H\x1b[0;37;40ma\x1b[H");
    s.Store(80, 25, " ", 0x17);
    EXPECT_EQ(s.Paint(1, 1), "\x1b[25;80H\x1b[44m\x1b[K\x1b[H");
}

TEST(RendererAnsiBbs, ControlByteCellsGoAsLookAlikesEveryOtherByteAsItself) {
    const struct {
        uint8_t ch;
        uint8_t sent;
    } cases[] = {
        {0x00, ' '},  {0x07, 0xF9}, {0x08, 0xDB}, {0x09, 'o'},  {0x0A, 0xDB}, {0x0B, 'o'},  {0x0C, '+'},
        {0x0D, 'd'},  {0x1A, '>'},  {0x1B, '<'},  {0x7F, '^'},  {0x01, 0x01}, {0x06, 0x06}, {0x0E, 0x0E},
        {0x19, 0x19}, {0x1C, 0x1C}, {0x1F, 0x1F}, {0x9B, 0x9B}, {0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        Screen s = Bbs();
        s.renderer->SetCursor(1, 1);
        s.Store(1, 1, std::string(1, static_cast<char>(c.ch)));
        EXPECT_EQ(s.Paint(2, 1), "\x1b[0;37;40m" + std::string(1, static_cast<char>(c.sent))) << int(c.ch);
    }
}

// A terminal that erases in black whatever the background gets the blank
// end of a blue row written; one that erases in the current colours (and
// any that answered nothing) gets the erase.
TEST(RendererAnsiBbs, BlankEndOfAColouredRowIsErasedOnlyWhereErasingKeepsItsColour) {
    for (const bool blackErase : {false, true}) {
        Screen s = Bbs();
        TerminalCaps caps;
        caps.blackErase = blackErase;
        s.renderer->SetCaps(caps);
        s.renderer->SetCursor(1, 1);
        s.Store(1, 2, "DL:0(0)" + std::string(73, ' '), 0x1F);
        s.Store(1, 3, "ok" + std::string(78, ' '), 0x07);
        const std::string row2 = "\n\x1b[0;1;37;44mDL:0(0)";
        const std::string row3 = "\x1b[0;37;40mok";
        if (blackErase) {
            EXPECT_EQ(s.Paint(1, 1), row2 + std::string(73, ' ') + "\x1b[3H" + row3 + "\x1b[K\x1b[H");
        } else {
            EXPECT_EQ(s.Paint(1, 1), row2 + "\x1b[K\r\n" + row3 + "\x1b[K\x1b[H");
        }
    }
}

// Without a scroll region a window scroll under a bar either scrolls the
// whole screen and draws the bar again, or draws the window in place.
TEST(RendererAnsiBbs, WindowScrollTakesTheCheaperWay) {
    const struct {
        const char* name;
        int textRows;  // window rows holding text before the scroll
        bool scrolls;
    } cases[] = {
        {"a window full of text", 23, true},
        {"one line of text", 1, false},
    };
    for (const auto& c : cases) {
        Screen s = Bbs();
        s.renderer->SetCursor(1, 1);
        s.Fill(0x07);
        s.Store(1, 1, std::string(80, 'B'), 0x1F);
        s.Store(1, 2, std::string(80, 'b'), 0x1F);
        for (int y = 25 - c.textRows + 1; y <= 25; ++y) s.Store(1, y, std::string(60, static_cast<char>('a' + y)));
        s.Paint(1, 25);
        s.ScrollUp(3, 25);
        const std::string out = s.Paint(1, 25);
        EXPECT_EQ(out.find("BBBB") != std::string::npos, c.scrolls) << c.name << ": " << out;
    }
}

// What a DOS cell must look like on the model terminal.
MiniTerm::Cell Expected(uint8_t ch, uint8_t attr, Charset cs) {
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    uint8_t g[3];
    const int n = GlyphBytes(cs, ch, g);
    uint32_t cp = cs == Charset::Utf8 ? Cp437ToUnicode(ch) : g[0];
    (void)n;
    const int f = attr & 15, b = (attr >> 4) & 7;
    MiniTerm::Cell c;
    c.cp = cp;
    c.fg = f == 7 ? 39 : f < 8 ? 30 + ansi[f] : 90 + ansi[f - 8];
    c.bg = b == 0 ? 49 : 40 + ansi[b];
    c.blink = (attr & 0x80) != 0;
    return c;
}

// Empty when the model terminal shows the memory and has the cursor at
// cx, cy, and the rows it has past the screen's are blank; else the first
// difference.
std::string BlankPast(const Screen& s, const std::vector<MiniTerm::Cell>& cells, int cols) {
    for (size_t i = static_cast<size_t>(s.rows * cols); i < cells.size(); ++i)
        if (cells[i].cp != ' ') return "a glyph past the screen's rows";
    return "";
}

std::string Differences(const Screen& s, const MiniTerm& term, int cx, int cy, Charset cs) {
    if (!term.faults.empty()) return term.faults.front();
    if (term.x != cx || term.y != cy || term.pendingWrap) return "cursor";
    for (int y = 1; y <= s.rows; ++y) {
        for (int x = 1; x <= s.cols; ++x) {
            const int i = ((y - 1) * s.cols + (x - 1)) * 2;
            const uint8_t ch = s.memory[i], at = s.memory[i + 1];
            const MiniTerm::Cell want = Expected(ch, at, cs);
            const MiniTerm::Cell got = const_cast<MiniTerm&>(term).At(x, y);
            const bool same = want.cp == ' ' && (ch == ' ' || ch == 0)
                                  ? got.cp == ' ' && got.bg == want.bg  // fg and blink do not show on a blank
                                  : got == want;
            if (!same) return "cell " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return BlankPast(s, term.cells, term.cols);
}

std::string Differences(const Screen& s, const BbsTerm& term, int cx, int cy, Charset cs) {
    return term.Differences(s.memory.data(), s.cols * 2, s.cols, s.rows, cx, cy, cs);
}

// The terminals each model stands for: what the renderer is told of them,
// and the rows they have past the screen's.
struct TermKind {
    const char* name;
    bool region, lineEdit, blackErase;
    bool heightKnown;
    int extraRows;
};
const TermKind kVtKinds[] = {
    {"height unknown", true, false, false, false, 0},
    {"height known", true, false, false, true, 0},
    {"two rows more than the screen", true, false, false, false, 2},
};
const TermKind kBbsKinds[] = {
    {"no region, no line edits", false, false, false, false, 0},
    {"scroll region", true, false, false, false, 0},
    {"scroll region, two rows more than the screen", true, false, false, true, 2},
    {"line edits", false, true, false, false, 0},
    {"line edits, height known", false, true, false, true, 0},
    {"line edits, two rows more than the screen", false, true, false, true, 2},
    {"both, erasing in black", true, true, true, true, 0},
    {"none, erasing in black", false, false, true, false, 0},
};

template <typename Term>
constexpr TerminalProfile kProfileOf = std::is_same_v<Term, BbsTerm> ? TerminalProfile::AnsiBbs : TerminalProfile::Vt;

template <typename Term>
Term MakeTerm(Screen& s, const TermKind& kind, Charset cs) {
    TerminalCaps caps;
    caps.region = kind.region;
    caps.lineEdit = kind.lineEdit;
    caps.blackErase = kind.blackErase;
    caps.rows = kind.heightKnown ? static_cast<uint16_t>(s.rows + kind.extraRows) : 0;
    s.renderer->SetCaps(caps);
    Term term(s.cols, s.rows + kind.extraRows, cs == Charset::Utf8);
    if constexpr (std::is_same_v<Term, BbsTerm>) {
        term.region = kind.region;
        term.lineEdit = kind.lineEdit;
        term.blackErase = kind.blackErase;
    }
    return term;
}

// Random stores, clears and scrolls, painted after each step: the model
// terminal must show the memory and the cursor, and no raw control byte
// or unknown sequence may appear.
template <typename Term>
void RandomScreensArriveIntact(const TermKind& kind) {
    for (Charset cs : {Charset::Utf8, Charset::Cp437}) {
        std::mt19937 rng(cs == Charset::Utf8 ? 1234 : 4321);
        for (int round = 0; round < 40; ++round) {
            const int cols = round % 3 == 0 ? 40 : 80, rows = 5 + round % 7;
            Screen s(cols, rows, cs, kProfileOf<Term>);
            Term term = MakeTerm<Term>(s, kind, cs);
            // The model starts blank in default colours, as the unknown
            // content's stand-in; the renderer may start with a cursor report.
            s.renderer->SetCursor(1, 1);
            for (int step = 0; step < 60; ++step) {
                const int what = static_cast<int>(rng() % 10);
                const uint8_t attr = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0x07);
                if (what < 6) {
                    const int x = 1 + static_cast<int>(rng() % cols), y = 1 + static_cast<int>(rng() % rows);
                    std::string text;
                    const int len = 1 + static_cast<int>(rng() % 12);
                    for (int i = 0; i < len && x + i <= cols; ++i) text += static_cast<char>(rng() % 256);
                    s.Store(x, y, text, attr);
                } else if (what < 7) {
                    s.Fill(attr);
                } else if (what < 8) {
                    const int y = 1 + static_cast<int>(rng() % rows);
                    s.Store(1, y, std::string(static_cast<size_t>(cols), ' '), attr);
                } else {
                    const int top = 1 + static_cast<int>(rng() % rows);
                    const int bottom = top + static_cast<int>(rng() % (rows - top + 1));
                    if (bottom > top) s.ScrollUp(top, bottom, rng() % 2 ? 0x07 : attr);
                }
                const int cx = 1 + static_cast<int>(rng() % cols), cy = 1 + static_cast<int>(rng() % rows);
                term.Feed(s.Paint(cx, cy));
                const std::string diff = Differences(s, term, cx, cy, cs);
                ASSERT_EQ(diff, "") << kind.name << ": round " << round << " step " << step;
            }
        }
    }
}

TEST(RendererProperty, RandomScreensArriveIntactWithoutRawControlBytes) {
    for (const TermKind& kind : kVtKinds) RandomScreensArriveIntact<MiniTerm>(kind);
}

TEST(RendererProperty, RandomScreensArriveIntactOnAStrictAnsiBbsTerminal) {
    for (const TermKind& kind : kBbsKinds) RandomScreensArriveIntact<BbsTerm>(kind);
}

// A status bar on the top two rows and lines written into the window under
// it, which scrolls at its bottom (one or a few lines between paints), as
// the door's form does; now and then the bar changes. Counts the paints
// after a scroll that scrolled the terminal (its whole screen with line
// feeds, or some of its rows), those that drew the window in place, and those that sent the bar again
// though it had not changed.
template <typename Term>
void WindowUnderABar(Charset cs, uint32_t seed, const TermKind& kind, int& terminalScrolls, int& inPlace,
                     int& barAgain) {
    std::mt19937 rng(seed);
    int paintsAfterAScroll = 0;
    for (int round = 0; round < 20; ++round) {
        const int cols = round % 4 == 0 ? 40 : 80, rows = 8 + round % 18;
        Screen s(cols, rows, cs, kProfileOf<Term>);
        Term term = MakeTerm<Term>(s, kind, cs);
        s.renderer->SetCursor(1, 1);
        // A terminal with more rows is cleared first, as the line mirror
        // does, so its rows past the screen are known.
        if (kind.extraRows > 0) {
            s.renderer->Redraw();
            term.Feed(s.out);
            s.out.clear();
        }
        auto bar = [&] {
            std::string text;
            for (int i = 0; i < cols; ++i) text += static_cast<char>(rng() % 3 ? 'A' + rng() % 26 : ' ');
            s.Store(1, 1, text, 0x1F);
            s.Store(1, 2, text.substr(0, static_cast<size_t>(cols) / 2), static_cast<uint8_t>(rng() % 2 ? 0x1F : 0x9E));
            s.Store(cols / 2 + 1, 2, std::string(static_cast<size_t>(cols - cols / 2), ' '), 0x1F);
        };
        bar();
        for (int y = 3; y <= rows; ++y) s.Store(1, y, std::string(static_cast<size_t>(cols), ' '));
        term.Feed(s.Paint(1, 3));
        ASSERT_EQ(Differences(s, term, 1, 3, cs), "") << kind.name << ": round " << round;
        int row = 3;
        for (int step = 0; step < 40; ++step) {
            const int lines = 1 + static_cast<int>(rng() % 3);
            bool scrolled = false;
            for (int l = 0; l < lines; ++l) {
                // Short prompts and answers, or lines the width of a banner.
                const int len = rng() % 3 == 0 ? static_cast<int>(rng() % (cols - 1)) : static_cast<int>(rng() % 12);
                std::string text;
                for (int i = 0; i < len; ++i) text += static_cast<char>(rng() % 4 ? 0x20 + rng() % 95 : rng() % 256);
                s.Store(1, row, text, rng() % 5 == 0 ? 0x0E : 0x07);
                if (row < rows) {
                    ++row;
                } else {
                    s.ScrollUp(3, rows);
                    scrolled = true;
                }
            }
            const bool barChanged = rng() % 8 == 0;
            if (barChanged) bar();
            const int scrollsBefore = [&] {
                if constexpr (std::is_same_v<Term, BbsTerm>) return term.lineScrolls + term.lineEdits;
                return 0;
            }();
            const std::string out = s.Paint(1, row);
            term.Feed(out);
            ASSERT_EQ(Differences(s, term, 1, row, cs), "") << kind.name << ": round " << round << " step " << step;
            if constexpr (std::is_same_v<Term, BbsTerm>) {
                // The bar's colours (blue background) come only with its cells.
                if (scrolled && !barChanged && out.find("44m") != std::string::npos) ++barAgain;
                if (term.lineScrolls + term.lineEdits != scrollsBefore) ++terminalScrolls;
                else if (scrolled) ++inPlace;
            }
            if (scrolled) ++paintsAfterAScroll;
        }
    }
    EXPECT_GT(paintsAfterAScroll, 0);
}

TEST(RendererProperty, WindowScrollsUnderAStatusBarArriveIntact) {
    for (Charset cs : {Charset::Utf8, Charset::Cp437}) {
        for (const TermKind& kind : kVtKinds) {
            int scrolls = 0, inPlace = 0, barAgain = 0;
            WindowUnderABar<MiniTerm>(cs, 77, kind, scrolls, inPlace, barAgain);
        }
        for (const TermKind& kind : kBbsKinds) {
            int scrolls = 0, inPlace = 0, barAgain = 0;
            WindowUnderABar<BbsTerm>(cs, 78, kind, scrolls, inPlace, barAgain);
            // The cost model chooses: both ways are taken over the run (a
            // window full of text scrolls, a nearly empty one is drawn in
            // place).
            EXPECT_GT(scrolls, 0) << kind.name << ": never scrolled";
            EXPECT_GT(inPlace, 0) << kind.name << ": never drew the window in place";
            // Line feeds on the bottom row scroll the bar with the window;
            // a region or deleted lines leave it where it is (lines deleted
            // only where what they pull up is known).
            if (kind.region || (kind.lineEdit && kind.heightKnown && kind.extraRows == 0)) {
                EXPECT_EQ(barAgain, 0) << kind.name;
            } else if (!kind.lineEdit) {
                EXPECT_GT(barAgain, 0) << kind.name;
            }
        }
    }
}

}  // namespace
