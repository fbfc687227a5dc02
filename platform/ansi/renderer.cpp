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

bool Blank(uint8_t ch) { return ch == ' ' || ch == 0x00; }

using Bytes = Renderer::Bytes;

Bytes Text(const char* text) {
    Bytes b;
    b.Add(text);
    return b;
}

// `lead`, then ESC [ n letter, with an n of 1 (or 0) left out unless the
// count is to be explicit.
Bytes Csi(unsigned n, char letter, const char* lead = "", bool explicitCount = false) {
    Bytes b;
    b.Add(lead);
    b.Add("\x1b[");
    if (n > 1 || explicitCount) b.AddNumber(n);
    b.Add(letter);
    return b;
}

}  // namespace

void Renderer::Bytes::Add(char c) {
    if (count < static_cast<int>(sizeof bytes)) bytes[count++] = static_cast<uint8_t>(c);
}

void Renderer::Bytes::Add(const char* s) {
    while (*s) Add(*s++);
}

void Renderer::Bytes::Add(const Bytes& b) {
    for (int i = 0; i < b.count; ++i) Add(static_cast<char>(b.bytes[i]));
}

void Renderer::Bytes::AddNumber(unsigned n) {
    char d[6];
    int i = 0;
    do d[i++] = static_cast<char>('0' + n % 10), n /= 10;
    while (n > 0 && i < 6);
    while (i > 0) Add(d[--i]);
}

void Renderer::Reset(uint16_t columns, uint16_t rows, Charset charset, TerminalProfile profile) {
    if (uint32_t{columns} * rows > kMaxCells) rows = static_cast<uint16_t>(kMaxCells / columns);
    columns_ = columns;
    rows_ = rows;
    charset_ = charset;
    profile_ = profile;
    caps_ = TerminalCaps{};
    regionTop_ = regionBottom_ = 0;
    blackBelow_ = false;
    for (Cell& c : shadow_) c = Cell{' ', kDefaultAttr, false};
    cursorX_ = cursorY_ = 0;
    attrKnown_ = false;
    wrapPending_ = false;
    scrollCount_ = 0;
    outCount_ = 0;
}

void Renderer::Redraw() {
    ResetRegion();
    attrKnown_ = false;
    SetAttr(kDefaultAttr);
    Put("\x1b[2J");
    for (Cell& c : shadow_) c = Cell{' ', kDefaultAttr, true};
    cursorX_ = cursorY_ = 0;
    wrapPending_ = false;
    if (Bbs()) {  // ANSI.SYS homes the cursor on an erase, a VT does not
        Put("\x1b[H");
        cursorX_ = cursorY_ = 1;
    }
    scrollCount_ = 0;  // the rows they moved are drawn anew anyway
    blackBelow_ = true;
}

int Renderer::CellBytes(uint8_t ch, uint8_t out[3]) const {
    if (Bbs() && charset_ == Charset::Cp437) {
        out[0] = BbsCellByte(ch);
        return 1;
    }
    return GlyphBytes(charset_, ch, out);
}

void Renderer::SetCursor(uint16_t column, uint16_t row) {
    if (column >= 1 && column <= columns_ && row >= 1 && row <= rows_) {
        cursorX_ = column;
        cursorY_ = row;
        wrapPending_ = false;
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
    Bytes s;
    s.AddNumber(n);
    Put(s.bytes, s.count);
}

void Renderer::SetAttr(uint8_t attr) {
    if (attrKnown_ && attr_ == attr) return;
    if (Bbs()) {
        SetBbsAttr(attr);
        return;
    }
    // From a reset: only what differs from the default colours.
    Bytes reset;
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
    const Bytes* best = &reset;
    // From the current colours: only what changes.
    Bytes diff;
    if (attrKnown_) {
        const uint8_t cur = attr_;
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
    attrKnown_ = true;
}

// No default colours and no code that clears bright or blink alone: from a
// reset the whole attribute (0, then 1 for a bright foreground, 5 for bit
// 7, then both colours), or from the current one what it adds and changes.
void Renderer::SetBbsAttr(uint8_t attr) {
    Bytes full;
    full.Add("\x1b[0");
    if (attr & 0x08) full.Add(";1");
    if (attr & 0x80) full.Add(";5");
    full.Add(";3");
    full.AddNumber(kAnsiColour[attr & 0x07]);
    full.Add(";4");
    full.AddNumber(kAnsiColour[(attr >> 4) & 0x07]);
    full.Add('m');
    const Bytes* best = &full;
    Bytes diff;
    const uint8_t cur = attr_;
    if (attrKnown_ && (cur & ~attr & 0x88) == 0) {
        diff.Add("\x1b[");
        bool first = true;
        auto add = [&](const char* code, int colour) {
            if (!first) diff.Add(';');
            diff.Add(code);
            if (colour >= 0) diff.AddNumber(kAnsiColour[colour]);
            first = false;
        };
        if ((attr & ~cur) & 0x08) add("1", -1);
        if ((attr & ~cur) & 0x80) add("5", -1);
        if ((attr ^ cur) & 0x07) add("3", attr & 0x07);
        if ((attr ^ cur) & 0x70) add("4", (attr >> 4) & 0x07);
        diff.Add('m');
        if (diff.count <= full.count) best = &diff;
    }
    Put(best->bytes, best->count);
    attr_ = attr;
    attrKnown_ = true;
}

bool Renderer::Overprint(uint16_t from, uint16_t to, uint16_t y, Bytes& out) const {
    if (!attrKnown_ || from < 1 || to <= from || y < 1) return false;
    uint8_t glyph[3];
    for (uint16_t x = from; x < to; ++x) {
        const Cell& c = At(x, y);
        if (!c.known || c.attr != attr_) return false;
        const int n = CellBytes(c.ch, glyph);
        if (out.count + n > kMaxOverprint) return false;  // a relative move is cheaper by then
        for (int i = 0; i < n; ++i) out.Add(static_cast<char>(glyph[i]));
    }
    return true;
}

// Every candidate move is built as the bytes it sends; its cost is their
// count, and the shortest is sent.
bool Renderer::RelativeMove(uint16_t x, uint16_t y, Bytes& out) const {
    if (cursorY_ == 0) return false;
    // The vertical part: line feeds (the terminal's output is not
    // translated) or a cursor up or down.
    // An ANSI-BBS terminal is sent every count (and no column-absolute
    // move); a line feed never starts on the bottom row, as the target is
    // below the cursor.
    const bool bbs = Bbs();
    Bytes vertical;
    const int dy = y - cursorY_;
    // Inside a region, CUU, CUD and line feeds stop at its margins (a line
    // feed on its bottom row scrolls it); outside it terminals differ.
    if (dy != 0 && !(InRegion(cursorY_) && InRegion(y))) return false;
    if (dy > 0 && dy <= 4) {
        for (int i = 0; i < dy; ++i) vertical.Add('\n');
    } else if (dy != 0) {
        vertical = Csi(static_cast<unsigned>(dy > 0 ? dy : -dy), dy > 0 ? 'B' : 'A', "", bbs);
    }
    // The horizontal part on the target row. What begins with CR or is
    // absolute goes before the vertical part (with the column unknown, a
    // pending wrap, it must: CR clears it; it reads CR LF that way); moves
    // relative to the column and reprinted cells go after it, on the row.
    struct Horizontal {
        Bytes before, after;
        int Cost() const { return before.count + after.count; }
    };
    Horizontal best;
    bool chosen = false;
    auto consider = [&](const Horizontal& h) {
        if (!chosen || h.Cost() < best.Cost()) best = h;
        chosen = true;
    };
    if (!bbs) consider(Horizontal{Csi(x, 'G'), {}});  // absolute column
    const bool columnKnown = cursorX_ != 0;
    if (columnKnown && cursorX_ == x) consider(Horizontal{});
    if (x == 1) consider(Horizontal{Text("\r"), {}});
    if (x > 1) consider(Horizontal{Csi(x - 1u, 'C', "\r", bbs), {}});
    if (columnKnown && x < cursorX_) {
        const unsigned n = cursorX_ - x;
        if (n <= 3) {
            Horizontal back;
            for (unsigned i = 0; i < n; ++i) back.after.Add('\b');
            consider(back);
        }
        consider(Horizontal{{}, Csi(n, 'D', "", bbs)});
    }
    if (columnKnown && x > cursorX_) {
        consider(Horizontal{{}, Csi(x - cursorX_, 'C', "", bbs)});
        Horizontal reprint;
        if (Overprint(cursorX_, x, y, reprint.after)) consider(reprint);
    }
    if (x > 1) {
        Horizontal reprint;
        reprint.before.Add('\r');
        if (Overprint(1, x, y, reprint.after)) consider(reprint);
    }
    out = best.before;
    out.Add(vertical);
    out.Add(best.after);
    return true;
}

void Renderer::MoveTo(uint16_t x, uint16_t y) {
    const bool wrapped = wrapPending_ && y == cursorY_ + 1;
    wrapPending_ = false;
    if (cursorX_ == x && cursorY_ == y) return;
    // Absolute: ESC [ row ; col H, with the 1s left out (for an ANSI-BBS
    // terminal only a trailing one: no empty parameter); it wins a tie.
    Bytes move;
    move.Add("\x1b[");
    if (y > 1 || (x > 1 && Bbs())) move.AddNumber(y);
    if (x > 1) {
        move.Add(';');
        move.AddNumber(x);
    }
    move.Add('H');
    Bytes relative;
    if (RelativeMove(x, y, relative) && relative.count < move.count) move = relative;
    // The cells before x reprinted: the first of them takes the pending
    // wrap to the next row.
    Bytes reprint;
    if (wrapped && x > 1 && Overprint(1, x, y, reprint) && reprint.count < move.count) move = reprint;
    Put(move.bytes, move.count);
    cursorX_ = x;
    cursorY_ = y;
}

void Renderer::PutCell(uint16_t x, uint16_t y, uint8_t ch, uint8_t attr) {
    // A VT's pending wrap puts this cell there itself (colours between
    // keep it).
    if (!(wrapPending_ && x == 1 && y == cursorY_ + 1)) MoveTo(x, y);
    wrapPending_ = false;
    SetAttr(attr);
    uint8_t glyph[3];
    Put(glyph, CellBytes(ch, glyph));
    At(x, y) = Cell{ch, attr, true};
    cursorY_ = y;
    // After the last column a VT holds a pending wrap: the column is not to
    // be relied on, the row is. An ANSI-BBS terminal has gone to the next
    // row: neither is. Unless the wrap is known.
    if (x < columns_) {
        cursorX_ = static_cast<uint16_t>(x + 1);
    } else if (WrapKnown(y)) {
        cursorX_ = Bbs() ? 1 : 0;
        cursorY_ = Bbs() ? static_cast<uint16_t>(y + 1) : y;
        wrapPending_ = !Bbs();
    } else {
        cursorX_ = 0, cursorY_ = Bbs() ? 0 : cursorY_;
    }
}

bool Renderer::WrapKnown(uint16_t y) const {
    if (caps_.columns != columns_ || y >= rows_) return false;
    return regionTop_ == 0 || y != regionBottom_;
}

void Renderer::NoteScroll(uint16_t top, uint16_t bottom) {
    if (top < 1 || bottom > rows_ || top >= bottom) return;
    if (scrollCount_ > 0 && (top != scrollTop_ || bottom != scrollBottom_)) {
        // Without the memory no choice can be made: a terminal that moves
        // only some rows has the earlier region scrolled now; otherwise the
        // paint draws its rows where they are.
        if (MovesRows()) ApplyScroll(nullptr, 0);
        else scrollCount_ = 0;
    }
    scrollTop_ = top;
    scrollBottom_ = bottom;
    ++scrollCount_;
}

bool Renderer::MovesRows() const {
    if (!Bbs() || caps_.region) return true;
    // Lines deleted at the top of the rows pull up what is below them, and
    // lines inserted to make up for it push rows off the terminal's bottom:
    // only where the terminal has just the screen's rows, or the rows end at
    // the screen's bottom and the terminal's rows past it are known blank in
    // black.
    if (!caps_.lineEdit) return false;
    return caps_.rows == rows_ || (scrollBottom_ == rows_ && blackBelow_);
}

void Renderer::SetRegion(uint16_t top, uint16_t bottom) {
    if (top == regionTop_ && bottom == regionBottom_) return;
    Put("\x1b[");
    if (top != 0) {
        PutNumber(top);
        Put(";");
        PutNumber(bottom);
    }
    Put("r");
    regionTop_ = top;
    regionBottom_ = bottom;
    cursorX_ = cursorY_ = 1;  // setting the region homes the cursor
    wrapPending_ = false;
}

void Renderer::ResetRegion() {
    if (regionTop_ == 0) return;
    const uint16_t x = cursorX_, y = cursorY_;
    SetRegion(0, 0);
    if (x != 0 && y != 0) MoveTo(x, y);
}

bool Renderer::InRegion(uint16_t y) const { return regionTop_ == 0 || (y >= regionTop_ && y <= regionBottom_); }

void Renderer::ShiftRows(uint16_t top, uint16_t bottom, uint16_t n, uint8_t blankAttr) {
    for (uint16_t y = top; y <= bottom; ++y)
        for (uint16_t x = 1; x <= columns_; ++x)
            At(x, y) = y + n <= bottom ? At(x, static_cast<uint16_t>(y + n)) : Cell{' ', blankAttr, true};
}

uint8_t Renderer::BlackBlank() {
    // New rows come blank in the current background; keep that black.
    if (!attrKnown_ || (attr_ & 0x70) != 0) SetAttr(kDefaultAttr);
    return attr_;
}

void Renderer::ApplyScroll(const uint8_t* memory, uint16_t rowBytes) {
    const uint16_t n = scrollCount_;
    scrollCount_ = 0;
    const uint16_t top = scrollTop_, bottom = scrollBottom_;
    if (n == 0 || n > bottom - top) return;  // all of it is new: the paint redraws it
    if (!MovesRows()) {
        if (memory != nullptr) ScrollByLineFeeds(memory, rowBytes, n);
        return;
    }
    // On an ANSI-BBS terminal the window may hold so little that drawing it
    // in place costs less.
    if (Bbs() && memory != nullptr) {
        const uint8_t blankAttr = attrKnown_ && (attr_ & 0x70) == 0 ? attr_ : kDefaultAttr;
        int scrolled = 10;  // about a move and the scroll's sequence
        int inPlace = 0;
        for (uint16_t y = top; y <= bottom; ++y) {
            scrolled += RowCost(memory, rowBytes, y, n, blankAttr, bottom);
            inPlace += RowCost(memory, rowBytes, y, 0, blankAttr, bottom);
        }
        if (scrolled >= inPlace) return;
    }
    const uint8_t blankAttr = BlackBlank();
    if (!Bbs() || caps_.region) ScrollByRegion(top, bottom, n);
    else ScrollByLineEdit(top, bottom, n);
    ShiftRows(top, bottom, n, blankAttr);
}

// The region is set once and kept while the same rows scroll; none where
// they are the whole of a terminal known to have just the screen's rows.
// An ANSI-BBS terminal moves to the next row as soon as the last column is
// written, which scrolls a region at the region's bottom row: there the
// region is kept only when it ends at the screen's bottom, whose last cell
// is never written.
void Renderer::ScrollByRegion(uint16_t top, uint16_t bottom, uint16_t n) {
    if (top == 1 && bottom == rows_ && caps_.rows == rows_) SetRegion(0, 0);
    else SetRegion(top, bottom);
    MoveTo(cursorY_ == bottom && cursorX_ != 0 ? cursorX_ : 1, bottom);
    for (uint16_t i = 0; i < n; ++i) Put("\n");
    if (Bbs() && bottom != rows_) SetRegion(0, 0);
}

void Renderer::ScrollByLineEdit(uint16_t top, uint16_t bottom, uint16_t n) {
    MoveTo(1, top);
    Put("\x1b[");
    PutNumber(n);
    Put("M");
    if (bottom == rows_) return;
    MoveTo(1, static_cast<uint16_t>(bottom - n + 1));
    Put("\x1b[");
    PutNumber(n);
    Put("L");
}

int Renderer::RowCost(const uint8_t* memory, uint16_t rowBytes, uint16_t y, uint16_t shift, uint8_t blankAttr,
                      uint16_t bottom) const {
    const uint8_t* m = memory + (y - 1) * rowBytes;
    const int from = y + shift;
    int cost = 0;
    int pen = attrKnown_ ? attr_ : -1;
    uint8_t glyph[3];
    for (uint16_t x = 1; x <= columns_; ++x, m += 2) {
        const Cell have = from <= bottom ? At(x, static_cast<uint16_t>(from)) : Cell{' ', blankAttr, true};
        if (have.known && have.ch == m[0] && have.attr == m[1]) continue;
        cost += CellBytes(m[0], glyph);
        if (m[1] != pen) cost += 8, pen = m[1];  // about one colour change
    }
    return cost > 0 ? cost + 4 : 0;  // and about one move
}

// An ANSI-BBS terminal that moves no rows of its own: the whole screen
// scrolled by line feeds on the bottom row and the rows above the window
// drawn again, or the window drawn in place, whichever costs fewer bytes.
// A line feed scrolls all rows down to the bottom one, so a region that
// ends higher is drawn in place.
void Renderer::ScrollByLineFeeds(const uint8_t* memory, uint16_t rowBytes, uint16_t n) {
    // The screen's bottom row must be the terminal's (taken so when its
    // height is not known).
    if (scrollBottom_ != rows_ || (caps_.rows != 0 && caps_.rows != rows_)) return;
    // New rows come blank in the current background; keep that black.
    const uint8_t blankAttr = attrKnown_ && (attr_ & 0x70) == 0 ? attr_ : kDefaultAttr;
    int scrolled = 8 + n;  // a move to the bottom row and the line feeds
    int inPlace = 0;
    for (uint16_t y = 1; y <= rows_; ++y) {
        scrolled += RowCost(memory, rowBytes, y, n, blankAttr, rows_);
        inPlace += RowCost(memory, rowBytes, y, 0, blankAttr, rows_);
    }
    if (scrolled >= inPlace) return;
    SetAttr(blankAttr);
    MoveTo(cursorY_ == rows_ && cursorX_ != 0 ? cursorX_ : 1, rows_);
    for (uint16_t i = 0; i < n; ++i) Put("\n");
    ShiftRows(1, rows_, n, blankAttr);
}

// The video memory of one paint with its touched marks, read cell by cell
// (i counts the cells row by row from the top left).
struct Renderer::Frame {
    const uint8_t* memory;
    uint16_t rowBytes;
    uint8_t* touched;
    uint16_t columns;
    const uint8_t* Cell(int i) const { return memory + (i / columns) * rowBytes + (i % columns) * 2; }
    uint8_t Ch(int i) const { return Cell(i)[0]; }
    uint8_t Attr(int i) const { return Cell(i)[1]; }
};

// Where erasing would show black instead, blanks are written.
// ANSI.SYS erases only the whole screen or a line's end; a terminal that
// moves some of its rows follows a VT far enough to erase below too.
bool Renderer::ErasesBelow() const { return !Bbs() || caps_.region || caps_.lineEdit; }

bool Renderer::ErasesIn(uint8_t attr) const { return !Bbs() || !caps_.blackErase || (attr & 0x70) == 0; }

// An unknown cell holds the stand-in (a blank in 07h): it is drawn once
// stored into, or when the memory no longer equals it.
bool Renderer::Needs(const Frame& f, int i) const {
    const Cell& s = shadow_[i];
    return s.ch != f.Ch(i) || s.attr != f.Attr(i) || (!s.known && f.touched[i] != 0);
}

// A blank cell in `attr` that may be erased: it must be drawn, or shows the
// same.
bool Renderer::Erasable(const Frame& f, int i, uint8_t attr) const {
    if (!Blank(f.Ch(i)) || f.Attr(i) != attr || !ErasesIn(attr)) return false;
    return Needs(f, i) || shadow_[i].known;
}

int Renderer::ErasableFrom(const Frame& f, int from, int to, uint8_t attr) const {
    while (to > from && Erasable(f, to - 1, attr)) --to;
    return to;
}

int Renderer::NeedCount(const Frame& f, int from, int to) const {
    int n = 0;
    for (int i = from; i < to; ++i)
        if (Needs(f, i)) ++n;
    return n;
}

void Renderer::Learn(const Frame& f, int from, int to) {
    for (int i = from; i < to; ++i) shadow_[i] = Cell{f.Ch(i), f.Attr(i), true};
}

// The blank tail of the screen from some row on, in the bottom-right cell's
// colours, and whether one erase is to draw it.
Renderer::Tail Renderer::ScreenTail(const Frame& f) const {
    const int cells = columns_ * rows_;
    Tail tail;
    tail.attr = f.Attr(cells - 1);
    tail.start = ErasableFrom(f, 0, cells, tail.attr);
    tail.start = (tail.start + columns_ - 1) / columns_ * columns_;  // from a row start
    tail.erase = NeedCount(f, tail.start, cells) > 3 && (tail.start == 0 || ErasesBelow());
    return tail;
}

// Row y's cells that differ, its blank end erased at once when more than a
// few of its cells are to be drawn.
void Renderer::PaintRow(const Frame& f, uint16_t y) {
    const int rowStart = (y - 1) * columns_;
    const int rowEnd = rowStart + columns_;
    const uint8_t lastAttr = f.Attr(rowEnd - 1);
    const int rowTail = ErasableFrom(f, rowStart, rowEnd, lastAttr);
    for (int i = rowStart; i < rowEnd; ++i) {
        if (!Needs(f, i)) continue;
        const uint16_t x = static_cast<uint16_t>(i - rowStart + 1);
        if (i >= rowTail && NeedCount(f, i, rowEnd) > 3) {
            MoveTo(x, y);
            SetAttr(lastAttr);
            Put("\x1b[K");
            Learn(f, i, rowEnd);
            return;
        }
        if (Bbs() && i == columns_ * rows_ - 1) {
            PaintBottomRight(f, i);
            continue;
        }
        PutCell(x, y, f.Ch(i), f.Attr(i));
    }
}

// On an ANSI-BBS terminal writing the bottom-right cell would scroll the
// screen. A blank is erased in place; anything else stays as the terminal
// shows it (the console scrolls the window as soon as it writes there, so
// the memory seldom keeps a glyph).
void Renderer::PaintBottomRight(const Frame& f, int i) {
    if (!Blank(f.Ch(i))) return;
    const uint8_t attr = f.Attr(i);
    // Where erasing gives black, a black blank is the nearest there is.
    const Cell erased{f.Ch(i), ErasesIn(attr) ? attr : static_cast<uint8_t>(attr & 0x0F), true};
    if (shadow_[i].known && Blank(shadow_[i].ch) && shadow_[i].attr == erased.attr) return;
    MoveTo(columns_, rows_);
    SetAttr(attr);
    Put("\x1b[K");
    shadow_[i] = erased;
}

void Renderer::EraseScreenTail(const Frame& f, const Tail& tail) {
    if (tail.start == 0) {
        SetAttr(tail.attr);
        Put("\x1b[2J");  // a VT's cursor stays; ANSI.SYS homes it
        wrapPending_ = false;
        if (Bbs()) {
            Put("\x1b[H");
            cursorX_ = cursorY_ = 1;
        }
    } else {
        MoveTo(1, static_cast<uint16_t>(tail.start / columns_ + 1));
        SetAttr(tail.attr);
        Put("\x1b[J");
    }
    blackBelow_ = (tail.attr & 0x70) == 0;  // the terminal's rows past the screen's too
    Learn(f, tail.start, columns_ * rows_);
}

void Renderer::Paint(const uint8_t* memory, uint16_t rowBytes, uint8_t* touched, uint16_t column, uint16_t row) {
    ApplyScroll(memory, rowBytes);
    const Frame frame{memory, rowBytes, touched, columns_};
    const int cells = columns_ * rows_;
    const Tail tail = ScreenTail(frame);
    const int end = tail.erase ? tail.start : cells;
    for (uint16_t y = 1; (y - 1) * columns_ < end; ++y) PaintRow(frame, y);
    if (tail.erase) EraseScreenTail(frame, tail);
    for (int i = 0; i < cells; ++i) touched[i] = 0;
    if (column >= 1 && column <= columns_ && row >= 1 && row <= rows_) MoveTo(column, row);
    Flush();
}

void Renderer::Beep() {
    wrapPending_ = false;
    Put("\a");
    Flush();
}

void Renderer::Finish() {
    ResetRegion();
    if (attrKnown_ && attr_ != kDefaultAttr) SetAttr(kDefaultAttr);
    Flush();
}
