#include "platform/ansi/keys.h"

#include "platform/cp437/cp437.h"

namespace {

// Scan codes of the US keyboard for the printable ASCII bytes 20h-7Eh.
constexpr uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D,  //  !"#$%&'()*+
    0x33, 0x0C, 0x34, 0x35, 0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // ,-./01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                    // 89:;<=>?@
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26,  // A-L
    0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D,  // M-X
    0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                          // YZ[\]^_`
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26,  // a-l
    0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D,  // m-x
    0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,                                      // yz{|}~
};

// Cursor-block keys and their scan codes: plain (shift too), Ctrl, Alt.
enum Nav : uint8_t { kHome, kUp, kPgUp, kLeft, kCentre, kRight, kEnd, kDown, kPgDn, kIns, kDel };
constexpr uint8_t kNavScan[3][11] = {
    {0x47, 0x48, 0x49, 0x4B, 0x4C, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53},
    {0x77, 0x8D, 0x84, 0x73, 0x8F, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93},
    {0x97, 0x98, 0x99, 0x9B, 0x00, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3},
};
// F1-F12: plain, Shift, Ctrl, Alt.
constexpr uint8_t kFnScan[4][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

// xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
constexpr bool HasAlt(uint16_t mod) { return mod > 1 && ((mod - 1) & 2) != 0; }
constexpr bool HasCtrl(uint16_t mod) { return mod > 1 && ((mod - 1) & 4) != 0; }
constexpr bool HasShift(uint16_t mod) { return mod > 1 && ((mod - 1) & 1) != 0; }

uint16_t NavKey(Nav k, uint16_t mod) {
    const int table = HasAlt(mod) ? 2 : HasCtrl(mod) ? 1 : 0;
    return static_cast<uint16_t>(kNavScan[table][k] << 8);
}

uint16_t FnKey(int n, uint16_t mod) {  // n = 1..12
    const int table = HasAlt(mod) ? 3 : HasCtrl(mod) ? 2 : HasShift(mod) ? 1 : 0;
    return static_cast<uint16_t>(kFnScan[table][n - 1] << 8);
}

}  // namespace

uint8_t ScanCodeFor(uint8_t ascii) {
    if (ascii >= 0x20 && ascii <= 0x7E) return kAsciiScan[ascii - 0x20];
    return 0;
}

bool KeyDecoder::Pop(uint16_t& key) { return queue_.Pop(key); }

// Typed far ahead: the rest is lost, as in a full BIOS buffer.
void KeyDecoder::Emit(uint16_t key) { queue_.Push(key); }

void KeyDecoder::StartSequence(State s) {
    state_ = s;
    paramCount_ = 0;
    length_ = 0;
    private_ = false;
    altEsc_ = false;
    for (uint16_t& p : params_) p = 0;
}

int32_t KeyDecoder::WaitMs(uint32_t nowMs) const {
    if (!Pending()) return -1;
    const uint32_t waited = nowMs - startMs_;
    return waited >= kEscDelayMs ? 0 : static_cast<int32_t>(kEscDelayMs - waited);
}

void KeyDecoder::Tick(uint32_t nowMs) {
    if (Pending() && nowMs - startMs_ >= kEscDelayMs) Settle();
}

void KeyDecoder::Finish() { Settle(); }

void KeyDecoder::Settle() {
    if (state_ == State::Esc && !altEsc_) Emit(kKeyEsc);
    state_ = State::Ground;  // a cut sequence or character is dropped
}

void KeyDecoder::Ground(uint8_t b) {
    switch (b) {
    case 0x03: Emit(kBreakMark); return;
    case 0x00: Emit(0x0300); return;  // Ctrl-@ (Ctrl-2)
    case 0x08:
    case 0x7F: Emit(kKeyBackspace); return;
    case 0x09: Emit(kKeyTab); return;
    case 0x0A: Emit(0x1C0A); return;  // Ctrl-Enter
    case 0x0D: Emit(kKeyEnter); return;
    case 0x1C: Emit(0x2B1C); return;
    case 0x1D: Emit(0x1B1D); return;
    case 0x1E: Emit(0x071E); return;
    case 0x1F: Emit(0x0C1F); return;
    default: break;
    }
    if (b < 0x20) {  // Ctrl-A..Ctrl-Z: the letter's scan code
        Emit(static_cast<uint16_t>(ScanCodeFor(static_cast<uint8_t>('a' + b - 1)) << 8 | b));
        return;
    }
    if (b < 0x80) {
        Emit(static_cast<uint16_t>(ScanCodeFor(b) << 8 | b));
        return;
    }
    Emit(b);  // a CP437 byte as typed on the numeric pad: no scan code
}

// The lead byte of a well-formed character, with the range its next byte
// must be in: E0h and F0h rule out overlong forms, EDh the surrogates, F4h
// code points above 10FFFFh.
bool KeyDecoder::StartUtf8(uint8_t b) {
    nextLow_ = 0x80;
    nextHigh_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
        codePoint_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        codePoint_ = b & 0x0F;
        if (b == 0xE0) nextLow_ = 0xA0;
        if (b == 0xED) nextHigh_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        codePoint_ = b & 0x07;
        if (b == 0xF0) nextLow_ = 0x90;
        if (b == 0xF4) nextHigh_ = 0x8F;
    } else {
        return false;  // not a lead byte
    }
    state_ = State::Utf8;
    held_[0] = b;
    heldCount_ = 1;
    dropChar_ = false;
    return true;
}

// The held bytes were no UTF-8 character: each is the CP437 character it
// is, except the byte that was the second half of Alt+key.
void KeyDecoder::BreakUtf8() {
    state_ = State::Ground;
    for (uint8_t i = dropChar_ ? 1 : 0; i < heldCount_; ++i) Ground(held_[i]);
}

// Esc, then within the Alt window a byte that starts no sequence: Alt+key.
// Ctrl-C stays the break; a UTF-8 character is taken whole and dropped, and
// so is a CP437 one.
void KeyDecoder::AltKey(uint8_t b) {
    state_ = State::Ground;
    if (b == 0x1B) {  // Alt+Esc, or Alt in front of a sequence (ESC ESC [ A)
        StartSequence(State::Esc);
        altEsc_ = true;
        return;
    }
    if (b == 0x03) {
        Emit(kBreakMark);
        return;
    }
    if (StartUtf8(b)) dropChar_ = true;
}

void KeyDecoder::Feed(uint8_t b, uint32_t nowMs) {
    const uint32_t gapMs = nowMs - startMs_;
    const bool bbs = profile_ == TerminalProfile::AnsiBbs;
    const bool afterCr = afterCr_;
    afterCr_ = false;
    // The wait is for a pause after the last byte: a sequence that trickles
    // in, each piece within the delay, stays one key.
    if (state_ != State::Ground) startMs_ = nowMs;
    switch (state_) {
    case State::Ground:
        if (b == 0x1B) {
            StartSequence(State::Esc);
            startMs_ = nowMs;
            return;
        }
        // CR NUL, the telnet line end (a BBS terminal's Enter, passed on
        // as it came): its NUL is dropped, whatever the profile. This is
        // the one place that takes it.
        if (afterCr && b == 0x00) return;
        if (bbs && b == 0x00) {
            state_ = State::Doorway;
            return;
        }
        afterCr_ = b == 0x0D;
        if (StartUtf8(b)) return;
        Ground(b);
        return;
    case State::Esc:
        if (b == '[') {
            StartSequence(State::Csi);
            return;
        }
        if (b == 'O') {
            StartSequence(State::Ss3);
            return;
        }
        if (gapMs <= kAltWindowMs && !bbs) {
            AltKey(b);
            return;
        }
        // A later byte (any byte, from an ANSI-BBS terminal): the Esc key
        // (unless it was Alt+Esc), then the byte.
        if (!altEsc_) Emit(kKeyEsc);
        state_ = State::Ground;
        Feed(b, nowMs);
        return;
    case State::Csi:
        if (length_ == 0 && b == '[') {  // Linux console F1-F5: ESC [ [ A..E
            state_ = State::CsiLinux;
            return;
        }
        if (++length_ > 32) {  // runaway: drop it
            state_ = State::Ground;
            return;
        }
        if (b >= '0' && b <= '9') {
            if (paramCount_ == 0) paramCount_ = 1;
            uint16_t& p = params_[paramCount_ - 1];
            if (p < 1000) p = static_cast<uint16_t>(p * 10 + (b - '0'));
            return;
        }
        if (b == ';' || b == ':') {
            if (paramCount_ == 0) paramCount_ = 1;
            if (paramCount_ < 4) ++paramCount_;
            return;
        }
        if (b >= 0x3C && b <= 0x3F) {
            private_ = true;
            return;
        }
        if (b >= 0x20 && b <= 0x2F) return;  // intermediates
        if (b >= 0x40 && b <= 0x7E) {
            state_ = State::Ground;
            DecodeCsi(b);
            return;
        }
        // A control byte inside the sequence: it is cut off; an Esc starts anew.
        state_ = State::Ground;
        if (b == 0x1B) Feed(b, nowMs);
        return;
    case State::CsiLinux:
        state_ = State::Ground;
        if (b >= 'A' && b <= 'E') Emit(FnKey(b - 'A' + 1, 1));
        return;
    case State::Ss3:
        if (b >= '0' && b <= '9') {  // a modifier, as some terminals send it
            params_[1] = static_cast<uint16_t>(b - '0');
            return;
        }
        state_ = State::Ground;
        if (b >= 0x40 && b <= 0x7E) {
            DecodeSs3(b);
            return;
        }
        if (b == 0x1B) Feed(b, nowMs);
        return;
    case State::Doorway:
        // The scan code, no character: an extended key (NUL NUL would be
        // the key word of Ctrl-Break; it is Ctrl-2's instead).
        state_ = State::Ground;
        Emit(b == 0x00 ? 0x0300 : static_cast<uint16_t>(b << 8));
        return;
    case State::Utf8:
        if (b < nextLow_ || b > nextHigh_) {  // broken: the held bytes, then this one anew
            BreakUtf8();
            Feed(b, nowMs);
            return;
        }
        codePoint_ = codePoint_ << 6 | (b & 0x3F);
        nextLow_ = 0x80;
        nextHigh_ = 0xBF;
        if (--need_ > 0) {
            held_[heldCount_++] = b;
            return;
        }
        state_ = State::Ground;
        uint8_t c;
        if (!dropChar_ && UnicodeToCp437(codePoint_, c)) Emit(c);  // no CP437 glyph: nothing
        return;
    }
}

// The cursor keys and F1-F4, which SS3 and CSI end with the same letter.
bool KeyDecoder::DecodeLetterKey(uint8_t final, uint16_t mod) {
    switch (final) {
    case 'A': Emit(NavKey(kUp, mod)); return true;
    case 'B': Emit(NavKey(kDown, mod)); return true;
    case 'C': Emit(NavKey(kRight, mod)); return true;
    case 'D': Emit(NavKey(kLeft, mod)); return true;
    case 'E': Emit(NavKey(kCentre, mod)); return true;
    case 'H': Emit(NavKey(kHome, mod)); return true;
    case 'F': Emit(NavKey(kEnd, mod)); return true;
    case 'P': Emit(FnKey(1, mod)); return true;
    case 'Q': Emit(FnKey(2, mod)); return true;
    case 'R': Emit(FnKey(3, mod)); return true;
    case 'S': Emit(FnKey(4, mod)); return true;
    default: return false;
    }
}

void KeyDecoder::DecodeSs3(uint8_t final) {
    const uint16_t mod = params_[1] == 0 ? 1 : params_[1];
    if (DecodeLetterKey(final, mod)) return;
    if (final == 'M') Emit(kKeyEnter);  // keypad Enter in application mode
}

void KeyDecoder::DecodeCsi(uint8_t final) {
    if (private_) return;  // mouse reports and other private replies
    if (final == 'R' && paramCount_ == 2 && reportsDue_ > 0) {
        --reportsDue_;  // a late answer to the start-up query
        return;
    }
    const uint16_t mod = paramCount_ >= 2 && params_[1] != 0 ? params_[1] : 1;
    if (DecodeLetterKey(final, mod)) return;
    switch (final) {
    case 'Z': Emit(0x0F00); return;  // Shift-Tab
    case '~': break;
    default: return;  // focus reports, CSI u and the like: no key
    }
    switch (params_[0]) {
    case 1:
    case 7: Emit(NavKey(kHome, mod)); return;
    case 2: Emit(NavKey(kIns, mod)); return;
    case 3: Emit(NavKey(kDel, mod)); return;
    case 4:
    case 8: Emit(NavKey(kEnd, mod)); return;
    case 5: Emit(NavKey(kPgUp, mod)); return;
    case 6: Emit(NavKey(kPgDn, mod)); return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: Emit(FnKey(params_[0] - 10, mod)); return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: Emit(FnKey(params_[0] - 11, mod)); return;
    case 23:
    case 24: Emit(FnKey(params_[0] - 12, mod)); return;
    default: return;
    }
}
