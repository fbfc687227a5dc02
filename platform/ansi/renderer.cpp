#include "platform/ansi/renderer.h"

namespace {

// DOS colour numbers in ANSI's order: DOS 1 blue is ANSI 4, DOS 4 red is ANSI 1.
constexpr uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kDefaultAttr = 0x07;  // the terminal's own colours

// DOS light grey on black is taken as the terminal's default colours.
unsigned FgCode(uint8_t attr) {
    const uint8_t fg = attr & 0x0F;
    if (fg == 7) return 39;
    return fg < 8 ? 30u + kAnsiColour[fg] : 90u + kAnsiColour[fg - 8];
}
unsigned BgCode(uint8_t attr) {
    const uint8_t bg = (attr >> 4) & 0x07;
    return bg == 0 ? 49u : 40u + kAnsiColour[bg];
}

int Digits(unsigned n) {
    int d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

// A sequence assembled before it is chosen.
struct Seq {
    uint8_t bytes[24] = {};
    int count = 0;
    void Add(char c) {
        if (count < static_cast<int>(sizeof bytes)) bytes[count++] = static_cast<uint8_t>(c);
    }
    void Add(const char* s) {
        while (*s) Add(*s++);
    }
    void AddNumber(unsigned n) {
        char d[6];
        int i = 0;
        do d[i++] = static_cast<char>('0' + n % 10), n /= 10;
        while (n > 0 && i < 6);
        while (i > 0) Add(d[--i]);
    }
};

bool Blank(uint8_t ch) { return ch == ' ' || ch == 0x00; }

}  // namespace

void Renderer::Reset(uint16_t columns, uint16_t rows, Charset charset) {
    if (uint32_t{columns} * rows > kMaxCells) rows = static_cast<uint16_t>(kMaxCells / columns);
    columns_ = columns;
    rows_ = rows;
    charset_ = charset;
    for (Cell& c : shadow_) c = Cell{' ', kDefaultAttr, false};
    cursorX_ = cursorY_ = 0;
    attr_ = -1;
    scrollCount_ = 0;
    outCount_ = 0;
}

void Renderer::Redraw() {
    attr_ = -1;
    SetAttr(kDefaultAttr);
    Put("\x1b[2J");
    for (Cell& c : shadow_) c = Cell{' ', kDefaultAttr, true};
    cursorX_ = cursorY_ = 0;
    scrollCount_ = 0;  // the rows they moved are drawn anew anyway
}

void Renderer::SetCursor(uint16_t column, uint16_t row) {
    if (column >= 1 && column <= columns_ && row >= 1 && row <= rows_) {
        cursorX_ = column;
        cursorY_ = row;
    }
}

void Renderer::Flush() {
    if (outCount_ > 0 && sink_ != nullptr) sink_(out_, outCount_, sinkContext_);
    outCount_ = 0;
}

void Renderer::Put(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (outCount_ == kOutSize) Flush();
        out_[outCount_++] = bytes[i];
    }
}

void Renderer::Put(const char* text) {
    while (*text) {
        const uint8_t b = static_cast<uint8_t>(*text++);
        Put(&b, 1);
    }
}

void Renderer::PutNumber(unsigned n) {
    Seq s;
    s.AddNumber(n);
    Put(s.bytes, s.count);
}

void Renderer::SetAttr(uint8_t attr) {
    if (attr_ == attr) return;
    // From a reset: only what differs from the default colours.
    Seq reset;
    reset.Add("\x1b[");
    bool any = false;
    auto addReset = [&](unsigned code) {
        reset.Add(any ? ";" : "0;");
        reset.AddNumber(code);
        any = true;
    };
    if (FgCode(attr) != 39) addReset(FgCode(attr));
    if (BgCode(attr) != 49) addReset(BgCode(attr));
    if (attr & 0x80) addReset(5);
    reset.Add('m');
    const Seq* best = &reset;
    // From the current colours: only what changes.
    Seq diff;
    if (attr_ >= 0) {
        const uint8_t cur = static_cast<uint8_t>(attr_);
        diff.Add("\x1b[");
        bool first = true;
        auto addDiff = [&](unsigned code) {
            if (!first) diff.Add(';');
            diff.AddNumber(code);
            first = false;
        };
        if (FgCode(cur) != FgCode(attr)) addDiff(FgCode(attr));
        if (BgCode(cur) != BgCode(attr)) addDiff(BgCode(attr));
        if ((cur ^ attr) & 0x80) addDiff(attr & 0x80 ? 5 : 25);
        diff.Add('m');
        if (diff.count <= reset.count) best = &diff;
    }
    Put(best->bytes, best->count);
    attr_ = attr;
}

int Renderer::OverprintCost(uint16_t from, uint16_t to, uint16_t y) const {
    if (attr_ < 0 || from < 1 || to <= from || y < 1) return -1;
    int cost = 0;
    uint8_t glyph[3];
    for (uint16_t x = from; x < to; ++x) {
        const Cell& c = At(x, y);
        if (!c.known || c.attr != attr_) return -1;
        cost += GlyphBytes(charset_, c.ch, glyph);
        if (cost > 8) return -1;  // a relative move is cheaper by then
    }
    return cost;
}

void Renderer::MoveTo(uint16_t x, uint16_t y) {
    if (cursorX_ == x && cursorY_ == y) return;
    // Absolute: ESC [ row ; col H, with the 1s left out.
    Seq cup;
    cup.Add("\x1b[");
    if (y > 1) cup.AddNumber(y);
    if (x > 1) {
        cup.Add(';');
        cup.AddNumber(x);
    }
    cup.Add('H');
    if (cursorY_ == 0) {
        Put(cup.bytes, cup.count);
        cursorX_ = x;
        cursorY_ = y;
        return;
    }
    // Relative: a vertical part, then a horizontal part on the target row.
    Seq vertical;
    const int dy = y - cursorY_;
    if (dy > 0 && dy <= 4) {
        for (int i = 0; i < dy; ++i) vertical.Add('\n');  // the terminal's output is not translated
    } else if (dy != 0) {
        vertical.Add("\x1b[");
        const unsigned n = static_cast<unsigned>(dy > 0 ? dy : -dy);
        if (n > 1) vertical.AddNumber(n);
        vertical.Add(dy > 0 ? 'B' : 'A');
    }
    // Horizontal candidates; -1 cost for overprint means not possible.
    enum class H : uint8_t { None, Cr, CrRight, Left, Back, Right, Overprint, CrOverprint, Column };
    H how = H::Column;
    int cost = 3 + (x > 1 ? Digits(x) : 0);  // ESC [ col G
    auto consider = [&](H h, int c) {
        if (c >= 0 && c < cost) how = h, cost = c;
    };
    auto rightCost = [](int n) { return n == 1 ? 3 : 3 + Digits(static_cast<unsigned>(n)); };
    if (cursorX_ != 0 && cursorX_ == x) consider(H::None, 0);
    if (x == 1) consider(H::Cr, 1);
    if (x > 1) consider(H::CrRight, 1 + rightCost(x - 1));
    if (cursorX_ != 0 && x < cursorX_) {
        const int n = cursorX_ - x;
        consider(H::Back, n <= 3 ? n : -1);
        consider(H::Left, rightCost(n));
    }
    if (cursorX_ != 0 && x > cursorX_) {
        consider(H::Right, rightCost(x - cursorX_));
        consider(H::Overprint, OverprintCost(cursorX_, x, y));
    }
    if (x > 1) {
        const int o = OverprintCost(1, x, y);
        consider(H::CrOverprint, o < 0 ? -1 : 1 + o);
    }
    if (cup.count <= vertical.count + cost) {
        Put(cup.bytes, cup.count);
        cursorX_ = x;
        cursorY_ = y;
        return;
    }
    auto horizontal = [&]() {
        uint8_t glyph[3];
        switch (how) {
        case H::None: break;
        case H::Cr: Put("\r"); break;
        case H::CrRight:
            Put("\r\x1b[");
            if (x - 1 > 1) PutNumber(x - 1u);
            Put("C");
            break;
        case H::Back:
            for (int i = x; i < cursorX_; ++i) Put("\b");
            break;
        case H::Left:
            Put("\x1b[");
            if (cursorX_ - x > 1) PutNumber(static_cast<unsigned>(cursorX_ - x));
            Put("D");
            break;
        case H::Right:
            Put("\x1b[");
            if (x - cursorX_ > 1) PutNumber(static_cast<unsigned>(x - cursorX_));
            Put("C");
            break;
        case H::Overprint:
        case H::CrOverprint:
            for (uint16_t cx = cursorX_; cx < x; ++cx) Put(glyph, GlyphBytes(charset_, At(cx, y).ch, glyph));
            break;
        case H::Column:
            Put("\x1b[");
            if (x > 1) PutNumber(x);
            Put("G");
            break;
        }
    };
    // A horizontal part that begins with CR or is absolute may go first
    // (with the column unknown, a pending wrap, it must: CR clears it); it
    // reads CR LF that way. Reprinting cells has to happen on the target row.
    if (how == H::CrOverprint) {
        Put("\r");
        how = H::Overprint;
        cursorX_ = 1;
    }
    const bool columnFirst = how == H::Cr || how == H::CrRight || how == H::Column;
    if (columnFirst) horizontal();
    Put(vertical.bytes, vertical.count);
    if (!columnFirst) horizontal();
    cursorX_ = x;
    cursorY_ = y;
}

void Renderer::PutCell(uint16_t x, uint16_t y, uint8_t ch, uint8_t attr) {
    MoveTo(x, y);
    SetAttr(attr);
    uint8_t glyph[3];
    Put(glyph, GlyphBytes(charset_, ch, glyph));
    At(x, y) = Cell{ch, attr, true};
    // After the last column the terminal holds a pending wrap: the column
    // is not to be relied on, the row is.
    cursorX_ = x < columns_ ? static_cast<uint16_t>(x + 1) : 0;
}

void Renderer::NoteScroll(uint16_t top, uint16_t bottom) {
    if (top < 1 || bottom > rows_ || top >= bottom) return;
    if (scrollCount_ > 0 && (top != scrollTop_ || bottom != scrollBottom_)) ApplyScroll();
    scrollTop_ = top;
    scrollBottom_ = bottom;
    ++scrollCount_;
}

void Renderer::ApplyScroll() {
    const uint16_t n = scrollCount_;
    scrollCount_ = 0;
    const uint16_t top = scrollTop_, bottom = scrollBottom_;
    if (n == 0 || n > bottom - top) return;  // all of it is new: the paint redraws it
    // New rows come blank in the current background; keep that black.
    if (attr_ < 0 || (attr_ & 0x70) != 0) SetAttr(kDefaultAttr);
    // Always through a scroll region: the terminal may have more rows than
    // the screen, and only the region may move.
    Put("\x1b[");
    PutNumber(top);
    Put(";");
    PutNumber(bottom);
    Put("r");
    cursorX_ = cursorY_ = 1;  // setting the region homes the cursor
    MoveTo(1, bottom);
    for (uint16_t i = 0; i < n; ++i) Put("\n");
    Put("\x1b[r");
    cursorX_ = cursorY_ = 1;
    for (uint16_t y = top; y <= bottom; ++y)
        for (uint16_t x = 1; x <= columns_; ++x)
            At(x, y) = y + n <= bottom ? At(x, static_cast<uint16_t>(y + n))
                                       : Cell{' ', static_cast<uint8_t>(attr_), true};
}

void Renderer::Paint(const uint8_t* memory, uint16_t rowBytes, uint8_t* touched, uint16_t column,
                     uint16_t row) {
    ApplyScroll();
    const int cells = columns_ * rows_;
    auto cellOf = [&](int i, uint8_t& ch, uint8_t& attr) {
        const int x = i % columns_, y = i / columns_;
        const uint8_t* m = memory + y * rowBytes + x * 2;
        ch = m[0];
        attr = m[1];
    };
    auto needs = [&](int i, uint8_t ch, uint8_t attr) {
        // An unknown cell holds the stand-in (a blank in 07h): it is drawn
        // once stored into, or when the memory no longer equals it.
        const Cell& s = shadow_[i];
        return s.ch != ch || s.attr != attr || (!s.known && touched[i] != 0);
    };
    // A blank cell that may be erased: it must be drawn, or shows the same.
    auto erasable = [&](int i, uint8_t ch, uint8_t attr, uint8_t want) {
        if (!Blank(ch) || attr != want) return false;
        const Cell& s = shadow_[i];
        return needs(i, ch, attr) || s.known;
    };

    // The blank tail of the screen from some row on goes with one erase.
    int tail = cells;
    int tailNeeds = 0;
    uint8_t tailAttr = 0;
    {
        uint8_t ch, attr;
        cellOf(cells - 1, ch, attr);
        tailAttr = attr;
        while (tail > 0) {
            cellOf(tail - 1, ch, attr);
            if (!erasable(tail - 1, ch, attr, tailAttr)) break;
            if (needs(tail - 1, ch, attr)) ++tailNeeds;
            --tail;
        }
        tail = (tail + columns_ - 1) / columns_ * columns_;  // from a row start
        tailNeeds = 0;
        for (int i = tail; i < cells; ++i) {
            cellOf(i, ch, attr);
            if (needs(i, ch, attr)) ++tailNeeds;
        }
    }
    const bool eraseTail = tailNeeds > 3;

    const int end = eraseTail ? tail : cells;
    for (int y = 0; y * columns_ < end; ++y) {
        // The blank end of this row, erased at once when that is cheaper.
        const int rowStart = y * columns_;
        int rowTail = rowStart + columns_;
        uint8_t ch, attr, lastAttr;
        cellOf(rowTail - 1, ch, lastAttr);
        while (rowTail > rowStart) {
            cellOf(rowTail - 1, ch, attr);
            if (!erasable(rowTail - 1, ch, attr, lastAttr)) break;
            --rowTail;
        }
        for (int i = rowStart; i < rowStart + columns_; ++i) {
            cellOf(i, ch, attr);
            if (!needs(i, ch, attr)) continue;
            if (i >= rowTail) {
                int left = 0;
                for (int j = i; j < rowStart + columns_; ++j) {
                    uint8_t c2, a2;
                    cellOf(j, c2, a2);
                    if (needs(j, c2, a2)) ++left;
                }
                if (left > 3) {
                    MoveTo(static_cast<uint16_t>(i - rowStart + 1), static_cast<uint16_t>(y + 1));
                    SetAttr(lastAttr);
                    Put("\x1b[K");
                    for (int j = i; j < rowStart + columns_; ++j) {
                        uint8_t c2, a2;
                        cellOf(j, c2, a2);
                        shadow_[j] = Cell{c2, a2, true};
                    }
                    break;
                }
            }
            PutCell(static_cast<uint16_t>(i - rowStart + 1), static_cast<uint16_t>(y + 1), ch, attr);
        }
    }
    if (eraseTail) {
        if (tail == 0) {
            SetAttr(tailAttr);
            Put("\x1b[2J");  // the cursor stays
        } else {
            MoveTo(1, static_cast<uint16_t>(tail / columns_ + 1));
            SetAttr(tailAttr);
            Put("\x1b[J");
        }
        for (int i = tail; i < cells; ++i) {
            uint8_t ch, attr;
            cellOf(i, ch, attr);
            shadow_[i] = Cell{ch, attr, true};
        }
    }
    for (int i = 0; i < cells; ++i) touched[i] = 0;
    if (column >= 1 && column <= columns_ && row >= 1 && row <= rows_) MoveTo(column, row);
    Flush();
}

void Renderer::Beep() {
    Put("\a");
    Flush();
}

void Renderer::Finish() {
    if (attr_ >= 0 && attr_ != kDefaultAttr) SetAttr(kDefaultAttr);
    Flush();
}
