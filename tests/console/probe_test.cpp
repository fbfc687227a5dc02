// The start-up query of the caller's terminal: what each kind of terminal's
// answers make of it, typed keys among them, answers that come late or
// never, and the query leaving the caller's screen as it was.
#include "platform/ansi/probe.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ansi/keys.h"
#include "tests/console/bbs_term.h"

namespace {

struct ProbeRun {
    TerminalProbe probe;
    std::string passed;

    explicit ProbeRun(const std::string& answers) {
        probe.Start(
            [](const uint8_t* b, int n, void* self) {
                static_cast<ProbeRun*>(self)->passed.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
            },
            this);
        for (unsigned char c : answers) {
            probe.Feed(c);
            if (probe.RestDue()) probe.RestSent();
        }
        probe.Finish();
    }
};

std::string QueryText() {
    uint8_t q[TerminalProbe::kQueryBytes];
    const int n = TerminalProbe::Query(q);
    return std::string(reinterpret_cast<const char*>(q), static_cast<size_t>(n));
}

TEST(TerminalProbe, AnswersGiveSizeCharsetAndScrolling) {
    const struct {
        const char* name;
        std::string answers;
        uint16_t rows, columns;
        bool charsetKnown;
        Charset charset;
        bool region;
        std::string passed;
    } cases[] = {
        {"a UTF-8 terminal with a region", "\x1b[10;5R\x1b[10;6R\x1b[25;80R\x1b[1;1R", 25, 80, true, Charset::Utf8,
         true, ""},
        {"a CP437 terminal without one", "\x1b[10;5R\x1b[10;7R\x1b[24;80R\x1b[24;80R", 24, 80, true, Charset::Cp437,
         false, ""},
        {"a 50-row terminal", "\x1b[1;1R\x1b[1;2R\x1b[50;80R\x1b[1;1R", 50, 80, true, Charset::Utf8, true, ""},
        // Sizes no screen has say nothing of the size; the rest still counts.
        {"more than 255 rows", "\x1b[1;1R\x1b[1;3R\x1b[300;132R\x1b[1;1R", 0, 132, true, Charset::Cp437, true, ""},
        {"row 0", "\x1b[1;1R\x1b[1;2R\x1b[0;0R\x1b[0;0R", 0, 0, true, Charset::Utf8, false, ""},
        // A moved row or an advance of neither 1 nor 2 leaves the charset open.
        {"the test character wrapped", "\x1b[3;80R\x1b[4;2R\x1b[25;80R\x1b[1;1R", 25, 80, false, Charset::Cp437, true,
         ""},
        // Keys typed before and among the answers go on, in order; an F3
        // (ESC [ R, one field) is a key, not an answer.
        {"keys typed meanwhile", "ab\x1b[10;5R\x1b[A\x1b[R\x1b[10;6Rc\x1b[24;80R\x1b[24;80Rd", 24, 80, true,
         Charset::Utf8, false, "ab\x1b[A\x1b[Rcd"},
    };
    for (const auto& c : cases) {
        ProbeRun run(c.answers);
        const TerminalFindings& f = run.probe.Findings();
        EXPECT_TRUE(run.probe.Done()) << c.name;
        EXPECT_EQ(f.rows, c.rows) << c.name;
        EXPECT_EQ(f.caps.rows, c.rows) << c.name;
        EXPECT_EQ(f.columns, c.columns) << c.name;
        EXPECT_EQ(f.charsetKnown, c.charsetKnown) << c.name;
        if (c.charsetKnown) {
            EXPECT_EQ(f.charset, c.charset) << c.name;
        }
        EXPECT_EQ(f.caps.region, c.region) << c.name;
        EXPECT_EQ(f.caps.lineEdit, c.region) << c.name;
        EXPECT_TRUE(f.caps.blackErase) << c.name;
        EXPECT_EQ(run.passed, c.passed) << c.name;
    }
}

// A terminal that never answers leaves today's assumptions (it was sent
// the first burst alone, whose one report the decoder is to drop), and any
// bytes held as a possible answer go on as typed. Reports that come after
// the wait are the key decoder's to drop; a key after them is a key.
TEST(TerminalProbe, AnswersThatComeLateOrNeverAreNoKeys) {
    ProbeRun none("x\x1b[12");
    EXPECT_EQ(none.probe.Findings().reports, 0);
    EXPECT_FALSE(none.probe.RestDue());
    EXPECT_EQ(none.probe.Missing(), 1);
    EXPECT_EQ(none.passed, "x\x1b[12");
    const TerminalCaps assumed{};
    EXPECT_EQ(none.probe.Findings().caps.blackErase, assumed.blackErase);
    EXPECT_EQ(none.probe.Findings().caps.region, assumed.region);

    ProbeRun late("\x1b[10;5R");
    EXPECT_EQ(late.probe.Missing(), TerminalProbe::kReports - 1);
    KeyDecoder decoder(TerminalProfile::AnsiBbs);
    decoder.ExpectReports(late.probe.Missing());
    uint32_t now = 1000;
    for (unsigned char c : std::string("\x1b[24;80R\x1b[2;2R\x1b[10;6Rq\x1b[1;2R")) decoder.Feed(c, now++);
    decoder.Tick(now + 1000);
    uint16_t key = 0;
    ASSERT_TRUE(decoder.Pop(key));
    EXPECT_EQ(key & 0xFF, 'q');
    ASSERT_TRUE(decoder.Pop(key));  // Shift-F3, once the reports are in
    EXPECT_EQ(key >> 8, 0x56);
    EXPECT_FALSE(decoder.Pop(key));
}

// The query on a model terminal: its answers read back as the terminal is,
// and its screen afterwards holds what it held, the cursor where it was,
// the region reset.
TEST(TerminalProbe, QueryLeavesTheScreenAsItWas) {
    const struct {
        const char* name;
        int rows;
        bool utf8, region;
    } cases[] = {
        {"a CP437 terminal of 25 rows without a region", 25, false, false},
        {"a UTF-8 terminal of 50 rows with one", 50, true, true},
    };
    for (const auto& c : cases) {
        BbsTerm term(80, c.rows, c.utf8);
        term.region = c.region;
        for (int y = 1; y <= c.rows; ++y)
            for (int x = 1; x <= 80; ++x)
                term.At(x, y) = BbsTerm::Cell{static_cast<uint32_t>('a' + (x + y) % 26), 0x1E};
        term.At(30, 7) = term.At(31, 7) = BbsTerm::Cell{};  // the text ends at the cursor
        term.x = 30, term.y = 7;
        const std::vector<BbsTerm::Cell> before = term.cells;
        term.Feed(QueryText());
        EXPECT_EQ(term.faults, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(term.x, 30) << c.name;
        EXPECT_EQ(term.y, 7) << c.name;
        EXPECT_EQ(term.top, 1) << c.name;
        EXPECT_EQ(term.bottom, c.rows) << c.name;
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(term.cells[i].cp, before[i].cp) << c.name << ": cell " << i;
        ProbeRun run(term.answers);
        const TerminalFindings& f = run.probe.Findings();
        EXPECT_EQ(f.row, 7) << c.name;
        EXPECT_EQ(f.column, 30) << c.name;
        EXPECT_EQ(f.rows, c.rows) << c.name;
        EXPECT_EQ(f.columns, 80) << c.name;
        EXPECT_TRUE(f.charsetKnown) << c.name;
        EXPECT_EQ(f.charset, c.utf8 ? Charset::Utf8 : Charset::Cp437) << c.name;
        EXPECT_EQ(f.caps.region, c.region) << c.name;
        EXPECT_EQ(run.passed, "") << c.name;
    }
}

}  // namespace
