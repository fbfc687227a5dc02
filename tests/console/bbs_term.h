// A strict model of an ANSI-BBS terminal (a BBS client, a DOS terminal
// program, ANSI.SYS) for the tests: it accepts only the sequences such a
// terminal knows and the renderer may send them, and records anything else
// as a fault:
//   CUP ESC[r;cH (parameters may be left out, never empty, always in range),
//   CUU/CUD/CUF/CUB ESC[nA..D with an explicit count that stays on screen,
//   ESC[2J (homes the cursor; the next sequence must be a CUP), ESC[K,
//   SGR with explicit 0, 1, 5, 7, 30-37, 40-47, ESC[s / ESC[u, ESC[6n at
//   start-up (before any colours or erase), CR, LF, BS, BEL and the bytes of
//   cells;
//   and where the terminal is made to have them: a scroll region
//   ESC[t;br / ESC[r (homes the cursor), delete and insert line ESC[nM /
//   ESC[nL with an explicit count, and then erase below too, ESC[J.
// Writing the last column moves to the next row at once; a line feed on the
// bottom row (or that wrap there) scrolls the whole screen, or the region
// on its bottom row. Cells keep the DOS attribute they were written or
// erased in; a terminal without back-colour erase erases and scrolls in
// black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cp437/cp437.h"
#include "tests/console/utf8_char.h"

struct BbsTerm {
    struct Cell {
        uint32_t cp = ' ';
        uint8_t attr = 0x07;
        bool operator==(const Cell&) const = default;
    };

    int cols, rows;
    std::vector<Cell> cells;
    int x = 1, y = 1;  // 1-based
    uint8_t attr = 0x07;
    bool reverse = false;
    bool utf8;
    std::vector<std::string> faults;
    int beeps = 0;
    int wrapScrolls = 0;        // scrolls caused by writing the bottom-right cell
    int lineScrolls = 0;        // scrolls caused by a line feed on the bottom row
    int lineEdits = 0;          // lines deleted or inserted
    bool mustPosition = false;  // after ESC[2J: a CUP must come next
    int savedX = 1, savedY = 1;
    bool region = false, lineEdit = false, blackErase = false;
    // ESC[6n is answered into `answers`. Until the first colours or erase
    // (the start-up, where a query may come) a cursor position past the
    // screen is taken to its edge and a region set on a terminal without
    // one is ignored, as such terminals do; later either is a fault.
    bool startup = true;
    std::string answers;
    int top = 1, bottom;

    BbsTerm(int c, int r, bool u) : cols(c), rows(r), cells(c * r), utf8(u), bottom(r) {}

    Cell& At(int cx, int cy) { return cells[(cy - 1) * cols + (cx - 1)]; }
    const Cell& At(int cx, int cy) const { return cells[(cy - 1) * cols + (cx - 1)]; }

    // Empty when the terminal shows the text screen in memory (columns x
    // rows cells of rowBytes a row, its top rows) with the cursor at cx, cy,
    // and rows of its own past those are blank; else the first difference.
    std::string Differences(const uint8_t* memory, int rowBytes, int columns, int screenRows, int cx, int cy,
                            Charset cs) const {
        if (!faults.empty()) return faults.front();
        if (wrapScrolls != 0) return "the bottom-right cell was written and scrolled the screen";
        if (x != cx || y != cy || mustPosition) return "cursor";
        for (int r = 1; r <= screenRows; ++r) {
            for (int c = 1; c <= columns; ++c) {
                const uint8_t* m = memory + (r - 1) * rowBytes + (c - 1) * 2;
                const uint8_t ch = m[0], at = m[1];
                const bool blank = ch == ' ' || ch == 0;
                // The bottom-right cell is only ever erased: a glyph there
                // stays as the terminal had it, and so does a background that
                // an erase gives black.
                if (c == columns && r == screenRows && (!blank || blackErase)) continue;
                const Cell& got = At(c, r);
                const uint32_t cp = cs == Charset::Utf8 ? Cp437ToUnicode(ch) : BbsCellByte(ch);
                const bool same = blank ? got.cp == ' ' && (got.attr & 0x70) == (at & 0x70) : got == Cell{cp, at};
                if (!same) return "cell " + std::to_string(c) + "," + std::to_string(r);
            }
        }
        for (size_t i = static_cast<size_t>(screenRows * cols); i < cells.size(); ++i)
            if (cells[i].cp != ' ') return "a glyph past the screen's rows";
        return "";
    }

    void Feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) i = Step(bytes, i);
    }

    // The bytes a CP437 ANSI-BBS terminal shows as a glyph (the others it
    // acts on, or they are not for a cell).
    static bool ShowsAsGlyph(uint8_t b) {
        return !(b == 0x00 || (b >= 0x07 && b <= 0x0D) || b == 0x1A || b == 0x1B || b == 0x7F);
    }

private:
    void Fault(const std::string& what) { faults.push_back(what); }
    uint8_t Pen() const {
        if (!reverse) return attr;
        return static_cast<uint8_t>((attr & 0x88) | (attr & 0x07) << 4 | (attr >> 4 & 0x07));
    }
    Cell BlankCell() const { return Cell{' ', blackErase ? uint8_t{0x07} : Pen()}; }
    // Rows from..to move up by n (down when n < 0), blanks coming in.
    void Shift(int from, int to, int n) {
        std::vector<Cell> moved(cells);
        for (int r = from; r <= to; ++r) {
            const int src = r + n;
            for (int c = 1; c <= cols; ++c)
                moved[(r - 1) * cols + (c - 1)] = src >= from && src <= to ? At(c, src) : BlankCell();
        }
        cells = moved;
    }
    void Scroll() { Shift(top, bottom, 1); }
    void LineFeed() {
        if (y == bottom) Scroll(), ++lineScrolls;
        else if (y < rows) ++y;
    }
    void Print(uint32_t cp) {
        if (mustPosition) Fault("text after ESC[2J without a CUP");
        At(x, y) = Cell{cp, Pen()};
        if (x < cols) {
            ++x;
            return;
        }
        x = 1;  // no pending wrap: the next row at once
        if (y == bottom) Scroll(), ++wrapScrolls;
        else if (y < rows) ++y;
    }
    void Erase(int from, int to) {
        for (int i = from; i < to; ++i) cells[i] = BlankCell();
    }
    void Sgr(const std::vector<int>& p) {
        static const uint8_t kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour to DOS colour
        if (p.empty()) Fault("SGR without parameters");
        for (int v : p) {
            if (v == 0) attr = 0x07, reverse = false;
            else if (v == 1) attr |= 0x08;
            else if (v == 5) attr |= 0x80;
            else if (v == 7) reverse = true;
            else if (v >= 30 && v <= 37) attr = static_cast<uint8_t>((attr & 0xF8) | kDos[v - 30]);
            else if (v >= 40 && v <= 47) attr = static_cast<uint8_t>((attr & 0x8F) | kDos[v - 40] << 4);
            else Fault("SGR " + std::to_string(v));
        }
    }
    size_t Step(const std::string& s, size_t i) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b == 0x1B) return Escape(s, i);
        switch (b) {
        case '\r': x = 1; return i + 1;
        case '\n': LineFeed(); return i + 1;
        case '\b':
            if (x > 1) --x;
            return i + 1;
        case 0x07: ++beeps; return i + 1;
        default: break;
        }
        if (!ShowsAsGlyph(b) || (utf8 && b < 0x20)) {
            Fault("control byte " + std::to_string(b));
            return i + 1;
        }
        if (!utf8 || b < 0x80) {
            Print(b);
            return i + 1;
        }
        uint32_t cp = 0;
        const size_t n = Utf8CharAt(s, i, cp);
        if (n == 0) {
            Fault("bad UTF-8");
            return i + 1;
        }
        Print(cp);
        return i + n;
    }
    size_t Escape(const std::string& s, size_t i) {
        if (i + 1 >= s.size() || s[i + 1] != '[') {
            Fault("ESC without [");
            return i + 1;
        }
        size_t j = i + 2;
        std::vector<int> p;
        std::string digits;
        bool emptyParameter = false;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
            if (s[j] == ';') {
                if (digits.empty()) emptyParameter = true;
                p.push_back(digits.empty() ? 0 : std::stoi(digits));
                digits.clear();
            } else {
                digits += s[j];
            }
            ++j;
        }
        if (!digits.empty()) p.push_back(std::stoi(digits));
        else if (!p.empty()) emptyParameter = true;  // a trailing ';'
        if (j >= s.size()) {
            Fault("cut sequence");
            return j;
        }
        const char f = s[j];
        const std::string name = std::string("ESC[") + s.substr(i + 2, j - i - 2) + f;
        if (emptyParameter) Fault("empty parameter in " + name);
        if (mustPosition && f != 'H') Fault(name + " after ESC[2J instead of a CUP");
        if (f == 'm' || f == 'J' || f == 'K') startup = false;
        auto count = [&](int limit) {
            if (p.size() != 1 || p[0] < 1) {
                Fault(name + ": a count is required");
                return 0;
            }
            if (p[0] > limit) Fault(name + " leaves the screen");
            return p[0] > limit ? limit : p[0];
        };
        switch (f) {
        case 'H': {
            if (p.size() > 2) Fault(name);
            const int r = p.size() >= 1 ? p[0] : 1, c = p.size() >= 2 ? p[1] : 1;
            if ((r < 1 || r > rows || c < 1 || c > cols) && !startup) Fault(name + " out of the screen");
            y = r < 1 ? 1 : r > rows ? rows : r;
            x = c < 1 ? 1 : c > cols ? cols : c;
            mustPosition = false;
            break;
        }
        case 'A': y -= count(y >= top ? y - top : y - 1); break;
        case 'B': y += count(y <= bottom ? bottom - y : rows - y); break;
        case 'C': x += count(cols - x); break;
        case 'D': x -= count(x - 1); break;
        case 'm': Sgr(p); break;
        case 'J':
            if (p.empty() && (region || lineEdit)) {
                Erase((y - 1) * cols + (x - 1), cols * rows);
                break;
            }
            if (p.size() != 1 || p[0] != 2) Fault(name);
            Erase(0, cols * rows);
            x = y = 1;
            mustPosition = true;
            break;
        case 'K':
            if (!p.empty()) Fault(name);
            Erase((y - 1) * cols + (x - 1), y * cols);
            break;
        case 's':
            if (!p.empty()) Fault(name);
            savedX = x, savedY = y;
            break;
        case 'u':
            if (!p.empty()) Fault(name);
            x = savedX, y = savedY;
            break;
        case 'n':
            if (p.size() != 1 || p[0] != 6) Fault(name);
            if (!startup) Fault(name + " after start-up");
            answers += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "R";
            break;
        case 'r':
            if (!region) {
                if (!startup) Fault(name + " on a terminal without a scroll region");
                break;
            }
            top = p.size() == 2 ? p[0] : 1, bottom = p.size() == 2 ? p[1] : rows;
            if (!(p.empty() || p.size() == 2) || top < 1 || top >= bottom || bottom > rows)
                Fault("bad region " + name), top = 1, bottom = rows;
            x = y = 1;
            break;
        case 'M':
        case 'L': {
            if (!lineEdit) Fault(name + " on a terminal without delete and insert line");
            if (p.size() != 1 || p[0] < 1) Fault(name + ": a count is required");
            const int n = p.empty() ? 1 : p[0];
            if (y >= top && y <= bottom) Shift(y, bottom, f == 'M' ? n : -n), ++lineEdits;
            x = 1;
            break;
        }
        default: Fault("unknown sequence " + name); break;
        }
        return j + 1;
    }
};

// A caller on `line` (its WaitFor, Received and Send) whose terminal is
// `term` answers the door's start-up query: the first burst, then the rest
// the door sends a terminal that answered. Returns the offset in what the
// line received just past the query (every byte up to it fed to `term`),
// or 0 when the query did not come.
template <class Line>
size_t AnswerStartupQuery(Line& line, BbsTerm& term, int timeoutMs) {
    size_t fed = 0, answered = 0;
    for (const char* last : {"\x1b[6n", "\x1b[u  \x1b[u"}) {
        if (!line.WaitFor(last, timeoutMs, fed)) return 0;
        const size_t end = line.Received().find(last, fed) + std::string(last).size();
        term.Feed(line.Received().substr(fed, end - fed));
        fed = end;
        line.Send(term.answers.substr(answered));
        answered = term.answers.size();
    }
    return fed;
}
