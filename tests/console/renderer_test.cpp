// The renderer: golden bytes for the moves and colours it must choose, and a
// property test that random screens come out right on a terminal model and
// never carry a raw control byte.
#include "platform/ansi/renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/console/mini_term.h"

namespace {

struct Screen {
    int cols, rows;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> touched;
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>();
    std::string out;

    Screen(int c, int r, Charset cs) : cols(c), rows(r), memory(c * r * 2), touched(c * r) {
        for (size_t i = 0; i < memory.size(); i += 2) memory[i] = ' ', memory[i + 1] = 0x07;
        renderer->Reset(static_cast<uint16_t>(c), static_cast<uint16_t>(r), cs);
        renderer->SetSink([](const uint8_t* b, int n, void* self) {
            static_cast<Screen*>(self)->out.append(reinterpret_cast<const char*>(b), n);
        }, this);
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
        renderer->Paint(memory.data(), static_cast<uint16_t>(cols * 2), touched.data(),
                        static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        return out;
    }
    void ScrollUp(int top, int bottom, uint8_t attr = 0x07) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < cols * 2; ++x)
                memory[((y - 1) * cols) * 2 + x] = memory[(y * cols) * 2 + x];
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
        {"next line start", 10, 5, 1, 6, "\r\n"},
        {"one left", 10, 5, 9, 5, "\b"},
        {"line start", 10, 5, 1, 5, "\r"},
        {"far right", 2, 5, 40, 5, "\x1b[40G"},
        {"far left", 60, 5, 55, 5, "\x1b[5D"},
        {"one up", 10, 5, 10, 4, "\x1b[A"},
        {"two down", 10, 5, 10, 7, "\n\n"},
        {"far away", 70, 20, 5, 2, "\x1b[2;5H"},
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

TEST(Renderer, ScrolledWindowMovesOnTheTerminalAndOnlyTheNewLineIsSent) {
    Screen s(80, 25, Charset::Utf8);
    s.renderer->SetCursor(1, 1);
    s.Fill(0x07);
    for (int y = 3; y <= 25; ++y) s.Store(1, y, "line " + std::to_string(y));
    s.Paint(1, 25);
    s.ScrollUp(3, 25);
    s.Store(1, 25, "new");
    EXPECT_EQ(s.Paint(4, 25), "\x1b[3;25r\x1b[25H\n\x1b[r\x1b[25Hnew");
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

// Random stores, clears and scrolls, painted after each step: the model
// terminal must show the memory and the cursor, and no raw control byte
// or unknown sequence may appear.
TEST(RendererProperty, RandomScreensArriveIntactWithoutRawControlBytes) {
    for (Charset cs : {Charset::Utf8, Charset::Cp437}) {
        std::mt19937 rng(cs == Charset::Utf8 ? 1234 : 4321);
        for (int round = 0; round < 40; ++round) {
            const int cols = round % 3 == 0 ? 40 : 80, rows = 5 + round % 7;
            Screen s(cols, rows, cs);
            MiniTerm term(cols, rows, cs == Charset::Utf8);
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
                ASSERT_TRUE(term.faults.empty()) << term.faults.front();
                ASSERT_EQ(term.x, cx);
                ASSERT_EQ(term.y, cy);
                ASSERT_FALSE(term.pendingWrap);
                for (int y = 1; y <= rows; ++y) {
                    for (int x = 1; x <= cols; ++x) {
                        const int i = ((y - 1) * cols + (x - 1)) * 2;
                        const uint8_t ch = s.memory[i], at = s.memory[i + 1];
                        MiniTerm::Cell want = Expected(ch, at, cs);
                        MiniTerm::Cell got = term.At(x, y);
                        if (want.cp == ' ' && (ch == ' ' || ch == 0)) {
                            ASSERT_EQ(got.cp, uint32_t{' '}) << x << "," << y;
                            ASSERT_EQ(got.bg, want.bg) << x << "," << y;  // fg and blink do not show on a blank
                        } else {
                            ASSERT_EQ(got, want) << "cell " << x << "," << y << " round " << round << " step " << step;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
