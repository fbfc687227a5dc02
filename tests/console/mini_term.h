// A small terminal model for the renderer's tests: it executes exactly the
// sequences a VT100/xterm-like terminal would for the bytes it is fed (cursor
// moves, SGR, erase, scroll region, pending wrap) and keeps the screen as
// code points and SGR state, so a test can compare it with the video memory.
// Anything it does not know is recorded as a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/console/utf8_char.h"

struct MiniTerm {
    struct Cell {
        uint32_t cp = ' ';
        int fg = 39, bg = 49;
        bool blink = false;
        bool operator==(const Cell&) const = default;
    };

    int cols, rows;
    std::vector<Cell> cells;
    int x = 1, y = 1;  // 1-based
    bool pendingWrap = false;
    int fg = 39, bg = 49;
    bool blink = false;
    int top = 1, bottom;
    bool utf8;
    std::vector<std::string> faults;
    int beeps = 0;

    MiniTerm(int c, int r, bool u) : cols(c), rows(r), cells(c * r), bottom(r), utf8(u) {}

    Cell& At(int cx, int cy) { return cells[(cy - 1) * cols + (cx - 1)]; }

    void Feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) i = Step(bytes, i);
    }

private:
    void LineFeed() {
        if (y == bottom) {
            for (int r = top; r < bottom; ++r)
                for (int c = 1; c <= cols; ++c) At(c, r) = At(c, r + 1);
            for (int c = 1; c <= cols; ++c) At(c, bottom) = Cell{' ', 39, bg, false};
        } else if (y < rows) {
            ++y;
        }
    }
    void Print(uint32_t cp) {
        if (pendingWrap) {
            x = 1;
            LineFeed();
            pendingWrap = false;
        }
        At(x, y) = Cell{cp, fg, bg, blink};
        if (x == cols) pendingWrap = true;
        else ++x;
    }
    void Erase(int from, int to) {  // cell indices, inclusive-exclusive
        for (int i = from; i < to; ++i) cells[i] = Cell{' ', 39, bg, false};
    }
    void Sgr(const std::vector<int>& p) {
        if (p.empty()) {
            fg = 39, bg = 49, blink = false;
            return;
        }
        for (int v : p) {
            if (v == 0) fg = 39, bg = 49, blink = false;
            else if (v == 5) blink = true;
            else if (v == 25) blink = false;
            else if ((v >= 30 && v <= 37) || v == 39 || (v >= 90 && v <= 97)) fg = v;
            else if ((v >= 40 && v <= 47) || v == 49) bg = v;
            else faults.push_back("SGR " + std::to_string(v));
        }
    }
    size_t Step(const std::string& s, size_t i) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b == 0x1B) return Escape(s, i);
        if (b == '\r') {
            x = 1, pendingWrap = false;
            return i + 1;
        }
        if (b == '\n') {
            pendingWrap = false;
            LineFeed();
            return i + 1;
        }
        if (b == '\b') {
            if (x > 1) --x;
            pendingWrap = false;
            return i + 1;
        }
        if (b == 0x07) {
            ++beeps;
            return i + 1;
        }
        if (b < 0x20 || b == 0x7F) {
            faults.push_back("raw control byte " + std::to_string(b));
            return i + 1;
        }
        if (!utf8 || b < 0x80) {
            Print(b);
            return i + 1;
        }
        uint32_t cp = 0;
        const size_t n = Utf8CharAt(s, i, cp);
        if (n == 0) {
            faults.push_back("bad UTF-8");
            return i + 1;
        }
        Print(cp);
        return i + n;
    }
    size_t Escape(const std::string& s, size_t i) {
        if (i + 1 >= s.size() || s[i + 1] != '[') {
            faults.push_back("ESC without [");
            return i + 1;
        }
        size_t j = i + 2;
        std::vector<int> p;
        int cur = -1;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
            if (s[j] == ';') {
                p.push_back(cur < 0 ? 0 : cur);
                cur = -1;
            } else {
                cur = (cur < 0 ? 0 : cur) * 10 + (s[j] - '0');
            }
            ++j;
        }
        if (cur >= 0 || !p.empty()) p.push_back(cur < 0 ? 0 : cur);
        if (j >= s.size()) {
            faults.push_back("cut sequence");
            return j;
        }
        const char f = s[j];
        auto arg = [&](size_t k, int def) { return k < p.size() && p[k] != 0 ? p[k] : def; };
        auto clampX = [&](int v) { return v < 1 ? 1 : v > cols ? cols : v; };
        auto clampY = [&](int v) { return v < 1 ? 1 : v > rows ? rows : v; };
        switch (f) {
        case 'H': y = clampY(arg(0, 1)), x = clampX(arg(1, 1)); break;
        case 'G': x = clampX(arg(0, 1)); break;
        case 'A': y = y - arg(0, 1) < top && y >= top ? top : clampY(y - arg(0, 1)); break;
        case 'B': y = y + arg(0, 1) > bottom && y <= bottom ? bottom : clampY(y + arg(0, 1)); break;
        case 'C': x = clampX(x + arg(0, 1)); break;
        case 'D': x = clampX(x - arg(0, 1)); break;
        case 'm': Sgr(p); break;
        case 'J':
            if (arg(0, 0) == 2) Erase(0, cols * rows);
            else if (arg(0, 0) == 0) Erase((y - 1) * cols + (x - 1), cols * rows);
            else faults.push_back("ED " + std::to_string(arg(0, 0)));
            break;
        case 'K':
            if (arg(0, 0) == 0) Erase((y - 1) * cols + (x - 1), y * cols);
            else faults.push_back("EL");
            break;
        case 'r':
            top = arg(0, 1), bottom = arg(1, rows);
            if (top >= bottom) faults.push_back("bad region"), top = 1, bottom = rows;
            x = 1, y = 1;
            break;
        default: faults.push_back(std::string("unknown final ") + f); break;
        }
        pendingWrap = false;
        return j + 1;
    }
};
