// The renderer: keeps a shadow of what the terminal shows (cells, cursor,
// current colours) and sends only the difference between it and the video
// memory, with the cheapest cursor moves, as ANSI sequences. Cell bytes
// never reach the terminal as control bytes.
//
// For an ANSI-BBS terminal it sends only CUP, CUU/CUD/CUF/CUB with a count,
// ESC[2J followed by CUP, ESC[K, SGR with explicit 0, 1, 5, 30-37 and 40-47,
// CR, LF, BS, BEL and the cells' bytes; it relies on what a write to the
// last column does to the cursor only where the terminal said it is as
// wide as the screen (a VT's pending wrap likewise), never writes the
// bottom-right cell (it can only be erased: writing it scrolls such a
// terminal) and scrolls only with a line feed on the bottom row. What the
// terminal was found to do besides (SetCaps) adds a scroll region or delete
// and insert line, with which only the scrolled rows move, and erase below
// (ESC[J).
//
// A VT's scroll region is set once and kept while the same rows scroll;
// cursor moves up or down then stay inside it or are absolute. Finish and
// Redraw give the terminal back with no region.
#pragma once

#include <stdint.h>

#include "platform/ansi/profile.h"
#include "platform/cp437/cp437.h"

class Renderer {
public:
    // A build for a small memory (the DOS door) sets its own sizes.
#ifndef APPLY_RENDERER_CELLS
#define APPLY_RENDERER_CELLS 16384
#endif
#ifndef APPLY_RENDERER_OUT_BYTES
#define APPLY_RENDERER_OUT_BYTES 4096
#endif
    static constexpr int kMaxCells = APPLY_RENDERER_CELLS;
    static constexpr int kOutSize = APPLY_RENDERER_OUT_BYTES;
    static constexpr int kMaxOverprint = 8;
    using Sink = void (*)(const uint8_t* bytes, int count, void* context);

    // Forgets everything the terminal shows: cells unknown (painted only
    // once stored into), cursor and colours unknown.
    void Reset(uint16_t columns, uint16_t rows, Charset charset, TerminalProfile profile = TerminalProfile::Vt);
    void SetSink(Sink sink, void* context) {
        sink_ = sink;
        sinkContext_ = context;
    }
    // The terminal's screen was changed behind the renderer's back (the
    // process was stopped and the shell wrote over it), or is not known at
    // all: clears it, so that the next paint draws every cell anew.
    void Redraw();
    // Tells the renderer where the terminal cursor is (a cursor report).
    void SetCursor(uint16_t column, uint16_t row);

    // Sends the cells that differ from the shadow (and the cells marked in
    // `touched` whose terminal content is unknown), clears `touched`, puts
    // the cursor at column, row (1-based) and hands the bytes to the sink.
    void Paint(const uint8_t* memory, uint16_t rowBytes, uint8_t* touched, uint16_t column, uint16_t row);
    // Rows top..bottom of the whole width were scrolled up by one in the
    // memory; the terminal is scrolled the same way at the next paint.
    void NoteScroll(uint16_t top, uint16_t bottom);
    void Beep();
    // At exit: default colours back, so the shell's text is not coloured.
    void Finish();
    void Flush();

    // What the terminal can do to scroll rows beyond its profile (a VT has a
    // scroll region anyway); set after Reset, which forgets it.
    void SetCaps(TerminalCaps caps) { caps_ = caps; }
    Charset charset() const { return charset_; }
    TerminalProfile profile() const { return profile_; }
    // The bytes a cell holding ch is sent as (1-3); never a control byte
    // the terminal would act on.
    int CellBytes(uint8_t ch, uint8_t out[3]) const;

    // Bytes of one escape sequence or cursor move, assembled before it is
    // chosen.
    struct Bytes {
        uint8_t bytes[32] = {};
        int count = 0;
        void Add(char c);
        void Add(const char* s);
        void Add(const Bytes& b);
        void AddNumber(unsigned n);
    };

private:
    struct Cell {
        uint8_t ch;
        uint8_t attr;
        bool known;
    };

    void Put(const uint8_t* bytes, int count);
    void Put(const char* text);
    void PutNumber(unsigned n);
    // Sends the cheapest cursor move there: absolute, or relative from a
    // known row.
    void MoveTo(uint16_t x, uint16_t y);
    // The cheapest relative move's bytes; false when the row is unknown.
    bool RelativeMove(uint16_t x, uint16_t y, Bytes& out) const;
    // Appends the glyphs of cells from..to-1 of row y: reprinting them moves
    // the cursor right. False when a cell is unknown or in other colours
    // than the current, or when it would take more than kMaxOverprint bytes.
    bool Overprint(uint16_t from, uint16_t to, uint16_t y, Bytes& out) const;
    void SetAttr(uint8_t attr);
    void SetBbsAttr(uint8_t attr);
    void PutCell(uint16_t x, uint16_t y, uint8_t ch, uint8_t attr);
    // A write to the last column of row y leaves the cursor where the
    // profile says: the terminal is as wide as the screen, and the wrap
    // scrolls nothing.
    bool WrapKnown(uint16_t y) const;
    // The scrolls noted since the last paint, as the terminal can move its
    // rows (memory null: no choice of drawing them in place instead).
    void ApplyScroll(const uint8_t* memory, uint16_t rowBytes);
    // The terminal moves the noted rows alone (a region or deleted lines).
    bool MovesRows() const;
    void ScrollByRegion(uint16_t top, uint16_t bottom, uint16_t n);
    void ScrollByLineEdit(uint16_t top, uint16_t bottom, uint16_t n);
    void ScrollByLineFeeds(const uint8_t* memory, uint16_t rowBytes, uint16_t n);
    // ESC [ top ; bottom r, or ESC [ r for none (top 0), when not so already.
    void SetRegion(uint16_t top, uint16_t bottom);
    // No region, the cursor where it was.
    void ResetRegion();
    // A cursor move up or down by CUU/CUD or line feeds stays inside the
    // region the cursor is in: true when row y is in the region set.
    bool InRegion(uint16_t y) const;
    // Shadow rows top..bottom moved up by n, blanks in blankAttr below.
    void ShiftRows(uint16_t top, uint16_t bottom, uint16_t n, uint8_t blankAttr);
    // Black background for the new blank rows; the colours they come in.
    uint8_t BlackBlank();
    // About the bytes that draw row y of the memory over shadow row
    // y + shift (rows past bottom: blanks in blankAttr).
    int RowCost(const uint8_t* memory, uint16_t rowBytes, uint16_t y, uint16_t shift, uint8_t blankAttr,
                uint16_t bottom) const;
    // One paint's steps (renderer.cpp): what differs, the blank tails that
    // go with one erase, each row, the screen's tail.
    struct Frame;
    struct Tail {
        int start = 0;  // a row's first cell
        uint8_t attr = 0;
        bool erase = false;
    };
    bool ErasesIn(uint8_t attr) const;
    bool ErasesBelow() const;
    bool Needs(const Frame& f, int i) const;
    bool Erasable(const Frame& f, int i, uint8_t attr) const;
    // The first of the erasable cells in attr that end at `to` (from..to-1).
    int ErasableFrom(const Frame& f, int from, int to, uint8_t attr) const;
    int NeedCount(const Frame& f, int from, int to) const;
    // The shadow takes the memory's cells from..to-1 as the terminal's.
    void Learn(const Frame& f, int from, int to);
    Tail ScreenTail(const Frame& f) const;
    void PaintRow(const Frame& f, uint16_t y);
    void PaintBottomRight(const Frame& f, int i);
    void EraseScreenTail(const Frame& f, const Tail& tail);
    bool Bbs() const { return profile_ == TerminalProfile::AnsiBbs; }
    Cell& At(uint16_t x, uint16_t y) { return shadow_[(y - 1) * columns_ + (x - 1)]; }
    const Cell& At(uint16_t x, uint16_t y) const { return shadow_[(y - 1) * columns_ + (x - 1)]; }

    // Every member starts at zero (the screen's size is Reset's): a renderer
    // in static storage is then zero-initialised storage, not a constant
    // image in the program's initialised data.
    uint16_t columns_ = 0;
    uint16_t rows_ = 0;
    Charset charset_ = Charset::Utf8;
    TerminalProfile profile_ = TerminalProfile::Vt;
    TerminalCaps caps_ = {};
    // The scroll region the terminal has; 0: none (all its rows).
    uint16_t regionTop_ = 0;
    uint16_t regionBottom_ = 0;
    // The terminal's rows past the screen's (if it has more) are blank in
    // black: an erase of the whole screen in black was the last.
    bool blackBelow_ = false;
    Cell shadow_[kMaxCells] = {};
    // 0 = unknown; after a write to the last column the column is (a VT
    // holds a pending wrap), and on an ANSI-BBS terminal the row too.
    uint16_t cursorX_ = 0;
    uint16_t cursorY_ = 0;  // 0 = unknown
    uint8_t attr_ = 0;      // the current colours, when known
    bool attrKnown_ = false;
    // A VT holds a wrap known to take the next character to the start of
    // row cursorY_ + 1; any other output but colours gives it up.
    bool wrapPending_ = false;
    // Scrolls noted since the last paint (one region at a time).
    uint16_t scrollTop_ = 0;
    uint16_t scrollBottom_ = 0;
    uint16_t scrollCount_ = 0;

    uint8_t out_[kOutSize] = {};
    int outCount_ = 0;
    Sink sink_ = nullptr;
    void* sinkContext_ = nullptr;
};
