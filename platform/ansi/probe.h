// The start-up query of the caller's terminal, in two bursts of requests,
// each ending in a cursor-position report (ESC [ 6 n), and the reading of
// the answers (ESC [ row ; column R) as they come, with whatever the caller
// types meanwhile handed on in order. The first burst is the report alone:
// a terminal that answers nothing is sent only that. Once it answers, the
// rest:
//   the charset (a 2-byte UTF-8 character printed at the cursor: a UTF-8
//     terminal moves one column, a CP437 one two);
//   the height and width (the cursor sent far past the bottom right);
//   a scroll region (set one with the cursor there, away from home: a
//     terminal that has regions homes the cursor).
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

    // The first burst's bytes, then the rest's; each returns their count.
    static int FirstQuery(uint8_t out[kQueryBytes]);
    static int RestQuery(uint8_t out[kQueryBytes]);
    // Both, as a terminal that answers the first is sent them.
    static int Query(uint8_t out[kQueryBytes]);

    using Pass = void (*)(const uint8_t* bytes, int count, void* context);
    // `pass` gets the bytes that are no part of an answer, in order. The
    // first burst is taken as sent.
    void Start(Pass pass, void* context);
    // One byte from the terminal.
    void Feed(uint8_t b);
    // The first burst was answered and the rest is still to be sent; then
    // RestSent() once it is.
    bool RestDue() const { return reports_ > 0 && !restSent_; }
    void RestSent() { restSent_ = true; }
    // All reports came.
    bool Done() const { return reports_ == kReports; }
    // The wait is over: bytes held as a possible answer are handed on; the
    // reports asked for that did not come are left for the key decoder to
    // drop (Missing()).
    void Finish();
    uint8_t Missing() const { return static_cast<uint8_t>((restSent_ ? kReports : 1) - reports_); }
    const TerminalFindings& Findings() const { return findings_; }

private:
    // Reports asked for are still to come.
    bool Awaiting() const { return reports_ < (restSent_ ? kReports : 1); }
    void Report(uint16_t row, uint16_t column);
    void Release();

    Pass pass_ = nullptr;
    void* context_ = nullptr;
    uint8_t reports_ = 0;
    bool restSent_ = false;
    uint8_t held_[24] = {};
    uint8_t heldCount_ = 0;
    uint16_t numbers_[2] = {};
    uint8_t field_ = 0;
    TerminalFindings findings_;
};
