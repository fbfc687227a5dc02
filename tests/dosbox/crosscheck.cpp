#include "crosscheck.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/ansi/probe.h"
#include "tests/console/mini_term.h"
#include "tests/support/session.h"

namespace crosscheck {

std::vector<Key> Text(std::string_view text) {
    std::vector<Key> keys;
    const std::vector<uint16_t> words = testsupport::dosbox::TypeText(text);
    for (size_t i = 0; i < text.size(); ++i) keys.push_back({words[i], std::string(1, text[i])});
    return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Key> Repeat(const Key& key, int times) { return std::vector<Key>(static_cast<size_t>(times), key); }

std::vector<uint16_t> DosKeys(const std::vector<Key>& keys) {
    std::vector<uint16_t> words;
    for (const Key& k : keys) words.push_back(k.dos);
    return words;
}

namespace {

// ANSI colour numbers back to DOS ones (the table is its own inverse).
constexpr int kDosColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t Attribute(const MiniTerm::Cell& c) {
    int fg = 7, bg = 0;
    if (c.fg >= 30 && c.fg <= 37) fg = kDosColour[c.fg - 30];
    if (c.fg >= 90 && c.fg <= 97) fg = 8 + kDosColour[c.fg - 90];
    if (c.bg >= 40 && c.bg <= 47) bg = kDosColour[c.bg - 40];
    return static_cast<uint8_t>(fg | bg << 4 | (c.blink ? 0x80 : 0));
}

// A row's attributes in hex. A terminal shows no foreground colour on a
// blank cell (and erases with the background only), so there the
// foreground digit is a dot on both sides and blink is not compared.
std::string Attributes(const testsupport::DosScreen& screen, int row) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int c = 1; c <= screen.columns; ++c) {
        const uint8_t ch = screen.Char(row, c), attr = screen.Attr(row, c);
        const bool blank = ch == ' ' || ch == 0;
        hex += digits[blank ? (attr >> 4) & 7 : attr >> 4];
        hex += blank ? '.' : digits[attr & 15];
    }
    return hex;
}

// The console's terminal query, which the model terminal does not answer.
std::string WithoutQueries(std::string output) {
    uint8_t query[TerminalProbe::kQueryBytes];
    const std::string asked(reinterpret_cast<const char*>(query), static_cast<size_t>(TerminalProbe::Query(query)));
    for (size_t at; (at = output.find(asked)) != std::string::npos;) output.erase(at, asked.size());
    for (size_t at; (at = output.find("\x1b[6n")) != std::string::npos;) output.erase(at, 4);
    return output;
}

}  // namespace

LinuxRun RunLinux(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::vector<std::pair<std::string, std::string>>& env, const std::vector<Key>& keys) {
    testsupport::SessionOptions o;
    o.argv = argv;
    o.cwd = cwd;
    // The VT output, read by the VT model.
    o.env = {{"APPLY_CHARSET", "cp437"}, {"APPLY_TERMINAL", "vt"}, {"TERM", "xterm"}, {"APPLY_SCREEN", "80x25"}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.columns = 80;
    o.rows = 25;
    o.cursorRow = 1;
    o.cursorColumn = 1;
    testsupport::PtySession s(o);
    // Keys typed before the terminal is raw would meet the line discipline:
    // type once the console has asked where the cursor is.
    EXPECT_TRUE(s.WaitFor("\x1b[6n")) << s.Output();
    std::string line;  // typed since the last Enter
    for (const Key& k : keys) {
        // Keys after the end would be echoed by the terminal's line discipline.
        if (s.WaitExit(0) != testsupport::kTimedOut) break;
        // A break discards the keys still waiting: let those typed before it
        // be on screen first, as they are in DOSBox, where it comes in turn.
        if (k.tty == "\x03") {
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                s.Drain(5);
                MiniTerm term(80, 25, false);
                term.Feed(WithoutQueries(s.Output()));
                std::string left;
                for (int c = 1; c < term.x; ++c) left += static_cast<char>(term.At(c, term.y).cp);
                return left.size() >= line.size() && left.compare(left.size() - line.size(), line.size(), line) == 0;
            })) << "never shown: "
                << line;
        }
        s.Send(k.tty);
        if (k.tty == "\r") line.clear();
        else if (k.tty.size() == 1 && static_cast<uint8_t>(k.tty[0]) >= 0x20 && k.tty[0] != 0x7f) line += k.tty;
        // A lone Esc is told from a sequence's start by the pause after it.
        s.Drain(k.tty == "\x1b" ? 80 : 3);
    }
    LinuxRun run;
    run.exitCode = s.WaitExit(10000);
    run.output = s.Output();
    MiniTerm term(80, 25, false);
    term.Feed(WithoutQueries(run.output));
    EXPECT_TRUE(term.faults.empty()) << term.faults.front();
    auto& screen = run.screen;
    screen.mode = 3;
    screen.columns = 80;
    screen.rows = 25;
    screen.cursorColumn = term.x;
    screen.cursorRow = term.y;
    for (const MiniTerm::Cell& c : term.cells) {
        screen.cells.push_back(static_cast<uint8_t>(c.cp));
        screen.cells.push_back(Attribute(c));
    }
    return run;
}

std::string DosProgram(const std::string& name) {
    const std::string path = testsupport::BuildDir() + "/dos/" + name;
    if (!testsupport::FileExists(path)) {
        ADD_FAILURE() << path << " is missing: make dos builds it";
        return "";
    }
    return path;
}

std::string MaskLocation(std::string text) {
    static const std::regex at("at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    return std::regex_replace(text, at, "at XXXX:XXXX.");
}

void ExpectSameScreen(const testsupport::DosScreen& dos, const testsupport::DosScreen& linux) {
    ASSERT_TRUE(dos.Valid());
    ASSERT_EQ(dos.rows, linux.rows);
    ASSERT_EQ(dos.columns, linux.columns);
    for (int r = 1; r <= dos.rows; ++r) {
        EXPECT_EQ(MaskLocation(dos.Row(r)), MaskLocation(linux.Row(r))) << "row " << r;
        EXPECT_EQ(Attributes(dos, r), Attributes(linux, r)) << "attributes of row " << r;
    }
    EXPECT_EQ(dos.cursorColumn, linux.cursorColumn);
    EXPECT_EQ(dos.cursorRow, linux.cursorRow);
}

}  // namespace crosscheck
