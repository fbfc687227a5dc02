#include "platform/ansi/probe.h"

namespace {

// The rest begins where the first left the cursor: the charset's test
// character there, then 999 (past any screen: the terminal puts the cursor
// on its last row and column), then a region set with the cursor at that
// corner, away from home.
constexpr char kFirst[] = "\x1b[6n";
constexpr char kRest[] =
    "\x1b[s\xc3\xa9\x1b[6n"
    "\x1b[999;999H\x1b[6n"
    "\x1b[1;2r\x1b[6n\x1b[r"
    "\x1b[u  \x1b[u";

int Copy(const char* text, uint8_t* out, int n) {
    for (const char* p = text; *p != '\0' && n < TerminalProbe::kQueryBytes; ++p) out[n++] = static_cast<uint8_t>(*p);
    return n;
}

}  // namespace

int TerminalProbe::FirstQuery(uint8_t out[kQueryBytes]) { return Copy(kFirst, out, 0); }

int TerminalProbe::RestQuery(uint8_t out[kQueryBytes]) { return Copy(kRest, out, 0); }

int TerminalProbe::Query(uint8_t out[kQueryBytes]) { return Copy(kRest, out, Copy(kFirst, out, 0)); }

void TerminalProbe::Start(Pass pass, void* context) {
    *this = TerminalProbe{};
    pass_ = pass;
    context_ = context;
}

void TerminalProbe::Release() {
    if (heldCount_ > 0 && pass_ != nullptr) pass_(held_, heldCount_, context_);
    heldCount_ = 0;
    field_ = 0;
    numbers_[0] = numbers_[1] = 0;
}

// ESC [ digits ; digits R; anything else is the caller's, typed meanwhile.
void TerminalProbe::Feed(uint8_t b) {
    const bool digit = b >= '0' && b <= '9';
    const bool fits = Awaiting() && ((heldCount_ == 0 && b == 0x1b) || (heldCount_ == 1 && b == '[') ||
                                     (heldCount_ >= 2 && (digit || (b == ';' && field_ == 0) || b == 'R')));
    if (!fits || heldCount_ == sizeof held_) {
        Release();
        if (Awaiting() && b == 0x1b) {
            held_[heldCount_++] = b;
        } else if (pass_ != nullptr) {
            pass_(&b, 1, context_);
        }
        return;
    }
    held_[heldCount_++] = b;
    if (digit && numbers_[field_] < 10000) numbers_[field_] = static_cast<uint16_t>(numbers_[field_] * 10 + (b - '0'));
    if (b == ';') field_ = 1;
    if (b != 'R') return;
    if (field_ == 1) {
        Report(numbers_[0], numbers_[1]);
        heldCount_ = 0;
        field_ = 0;
        numbers_[0] = numbers_[1] = 0;
    } else {
        Release();  // ESC [ R or ESC [ n R: a key (F3), not a report
    }
}

void TerminalProbe::Report(uint16_t row, uint16_t column) {
    TerminalFindings& f = findings_;
    switch (reports_++) {
    case 0:
        f.row = row;
        f.column = column;
        break;
    case 1: {
        const int moved = column - f.column;
        if (row == f.row && (moved == 1 || moved == 2)) {
            f.charsetKnown = true;
            f.charset = moved == 1 ? Charset::Utf8 : Charset::Cp437;
        }
        break;
    }
    case 2:
        if (row >= 1 && row <= kMaxRows) f.rows = row;
        if (column >= 1 && column <= kMaxColumns) f.columns = column;
        f.caps.rows = f.rows;
        f.caps.columns = f.columns;
        break;
    case 3:
        // Setting a region homes the cursor; without one it stays in the
        // bottom-right corner.
        f.caps.region = row == 1 && column == 1;
        f.caps.lineEdit = f.caps.region;
        break;
    default: break;
    }
    f.reports = reports_;
    // A terminal that answers is a client of today, which may erase in
    // black whatever the background.
    f.caps.blackErase = true;
}

void TerminalProbe::Finish() { Release(); }
