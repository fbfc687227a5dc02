// The start-up query of the caller's terminal: one burst of requests, each
// ending in a cursor-position report (ESC [ 6 n), and the reading of the
// answers (ESC [ row ; column R) as they come, with whatever the caller
// types meanwhile handed on in order. It learns:
//   where the cursor is (the first report);
//   the height and width (the cursor sent far past the bottom right);
//   a scroll region (set one with the cursor away from home: a terminal
//     that has regions homes the cursor);
//   the charset (a 2-byte UTF-8 character printed where the cursor was: a
//     UTF-8 terminal moves one column, a CP437 one two).
// Delete and insert line cannot be seen in a cursor report without losing
// a row of what the caller's screen shows; a terminal with a scroll region
// follows the VTs far enough to have them too, and is taken to.
// The query leaves the screen as it was: the region reset, the two cells
// of the charset test blanked (the cursor's own cell and the next, which
// hold nothing on a screen whose text ends at the cursor) and the cursor
// put back (ESC [ s / ESC [ u, which ANSI.SYS and xterm both have).
#pragma once

#include <stdint.h>

#include "platform/ansi/profile.h"
#include "platform/cp437/cp437.h"

struct TerminalFindings {
    uint8_t reports = 0;           // how many of the reports came
    uint16_t column = 0, row = 0;  // the cursor before the query (0: not said)
    // The terminal's size: 0 where no usable answer came (a report of row 0,
    // or one past kMaxRows or kMaxColumns, says nothing of it).
    uint16_t columns = 0, rows = 0;
    bool charsetKnown = false;
    Charset charset = Charset::Cp437;
    TerminalCaps caps;  // the rows in it are the height learnt, or 0
};

class TerminalProbe {
public:
    static constexpr uint8_t kReports = 4;
    static constexpr uint16_t kMaxRows = 255;
    static constexpr uint16_t kMaxColumns = 255;
    static constexpr int kQueryBytes = 64;

    // The query's bytes; returns their count.
    static int Query(uint8_t out[kQueryBytes]);

    using Pass = void (*)(const uint8_t* bytes, int count, void* context);
    // `pass` gets the bytes that are no part of an answer, in order.
    void Start(Pass pass, void* context);
    // One byte from the terminal.
    void Feed(uint8_t b);
    // All reports came.
    bool Done() const { return reports_ == kReports; }
    // The wait is over: bytes held as a possible answer are handed on; the
    // reports that did not come are left for the key decoder to drop
    // (Missing()).
    void Finish();
    uint8_t Missing() const { return static_cast<uint8_t>(kReports - reports_); }
    const TerminalFindings& Findings() const { return findings_; }

private:
    void Report(uint16_t row, uint16_t column);
    void Release();

    Pass pass_ = nullptr;
    void* context_ = nullptr;
    uint8_t reports_ = 0;
    uint8_t held_[24] = {};
    uint8_t heldCount_ = 0;
    uint16_t numbers_[2] = {};
    uint8_t field_ = 0;
    TerminalFindings findings_;
};
