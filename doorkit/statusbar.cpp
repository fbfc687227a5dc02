#include "doorkit/statusbar.h"

#include "doorkit/clock.h"
#include "doorkit/decimal.h"
#include "doorkit/fields.h"
#include "doorkit/state.h"
#include "platform/runtime/bios.h"

namespace {

constexpr int kSignificantDigits = 18;
constexpr int kPlainDigitsMax = 36;  // from 10^36 the exponent form

// The fields of a binary64 real, from its two 32-bit halves.
struct RealParts {
    bool negative;
    uint32_t exponent;  // biased, 0..7FFh
    uint32_t high;      // the significand's top 20 stored bits
    uint32_t low;       // its low 32 bits
};

RealParts Split(const Real8& real) {
    const auto half = [&real](int at) {
        return static_cast<uint32_t>(real.bytes[at]) | (static_cast<uint32_t>(real.bytes[at + 1]) << 8) |
               (static_cast<uint32_t>(real.bytes[at + 2]) << 16) | (static_cast<uint32_t>(real.bytes[at + 3]) << 24);
    };
    const uint32_t top = half(4);
    return {(top >> 31) != 0, (top >> 20) & 0x7FFu, top & 0xFFFFFu, half(0)};
}

// Bit i (0 = least significant, 52 = the leading one of a normal number) of
// the 53-bit significand.
uint32_t SignificandBit(const RealParts& r, int i) {
    if (i >= 32) return (r.high >> (i - 32)) & 1;
    return (r.low >> i) & 1;
}

// The whole part of the magnitude significand x 2^scale into `whole`; the
// result says whether the fraction is one half or more.
bool WholePart(const RealParts& r, int scale, WholeDecimal& whole) {
    whole.Clear();
    // Bits 52 down to -scale are the whole part (all of them when scale is
    // not negative, followed by scale doublings).
    const int lowest = scale < 0 ? -scale : 0;
    for (int i = 52; i >= lowest && i >= 0; --i) whole.DoubleAndAdd(SignificandBit(r, i));
    for (int i = 0; i < scale; ++i) whole.DoubleAndAdd(0);
    // The first fraction bit says whether the rest is a half or more.
    const int half = lowest - 1;
    return scale < 0 && half <= 52 && SignificandBit(r, half) != 0;
}

void AddDigits(PString& out, const uint8_t* digits, int n) {
    for (int i = 0; i < n; ++i) out.AddChar(static_cast<uint8_t>('0' + digits[i]));
}

// A whole number of more than 18 digits: its first 18 significant digits,
// rounded half up on the rest, then zeros; from 10^36 the exponent form.
void AddLargeWhole(PString& out, const WholeDecimal& whole) {
    int count = whole.DigitCount();
    uint8_t digits[kSignificantDigits];
    for (int i = 0; i < kSignificantDigits; ++i) digits[i] = whole.Digit(i);
    if (whole.Digit(kSignificantDigits) >= 5) {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == 9) digits[i--] = 0;
        if (i >= 0) {
            ++digits[i];
        } else {  // all nines: one digit more, 1 then zeros
            digits[0] = 1;
            ++count;
        }
    }
    if (count <= kPlainDigitsMax) {
        AddDigits(out, digits, kSignificantDigits);
        for (int i = kSignificantDigits; i < count; ++i) out.AddChar('0');
        return;
    }
    AddDigits(out, digits, 1);
    out.AddChar('.');
    AddDigits(out, digits + 1, kSignificantDigits - 1);
    out.Add("E+");
    out.Add(NumberText(count - 1));
}

PString FlagsText() {
    const CallerRecord& caller = doorKit.callerRecord;
    PString s("Flags:[");
    s.AddChar(doorKit.graphicsMode.Equals("ANS") ? 'A' : 'a');
    s.AddChar(caller.flagS() ? 'S' : 's');
    s.AddChar(caller.flagC() ? 'C' : 'c');
    s.AddChar(caller.captureOn() ? 'Q' : 'q');
    s.AddChar(caller.flagF() ? 'F' : 'f');
    s.Add("-]");
    return s;
}

PString TransferText(const char* label, const Real8& amount, int32_t count) {
    PString body = AmountText(amount);
    body.AddChar('(');
    body.Add(NumberText(count));
    body.AddChar(')');
    return Cat(label, PadRight(body, 16));
}

struct BarColours {
    uint8_t fore, back;
};

BarColours Bar() { return {doorKit.configRecord.barColor(), doorKit.configRecord.barBackground()}; }

void PaintRows(uint8_t foreground, uint8_t background) {
    PString blanks;
    for (int i = 0; i < 80; ++i) blanks.AddChar(' ');
    PutStatusText(1, 1, blanks, foreground, background);
    PutStatusText(1, 2, blanks, foreground, background);
}

void DrawCallerName() {
    const BarColours bar = Bar();
    const PString name = PadRight(doorKit.callerRecord.callerName(), 28);
    if (doorKit.callerRecord.nameAlert())
        PutStatusText(1, 1, name, static_cast<uint8_t>(doorKit.configRecord.barAlertColor() + 128), bar.back);
    else PutStatusText(1, 1, name, bar.fore, bar.back);
}

void DrawCallerDetail() {
    const BarColours bar = Bar();
    PutStatusText(1, 2, PadRight(doorKit.callerRecord.callerDetail(), 28), bar.fore, bar.back);
}

void DrawTimeLeft() {
    const BarColours bar = Bar();
    const int32_t minutes = BarMinutes(SecondsLeft(), doorKit.timeLimitOn);
    PutStatusText(43, 1, Cat("Left: ", PadRight(NumberText(minutes), 11)), bar.fore, bar.back);
}

void DrawFlags() {
    const BarColours bar = Bar();
    PutStatusText(61, 1, FlagsText(), bar.fore, bar.back);
}

void DrawSecurityLevel() {
    const BarColours bar = Bar();
    PutStatusText(30, 1, Cat("SecLvl:[", PadRight(NumberText(doorKit.callerRecord.securityLevel()), 3), "]"), bar.fore,
                  bar.back);
}

void DrawUpload() {
    const BarColours bar = Bar();
    const CallerRecord& caller = doorKit.callerRecord;
    PutStatusText(43, 2, TransferText("UL:", caller.uploadAmount(), caller.uploadCount()), bar.fore, bar.back);
}

void DrawDownload() {
    const BarColours bar = Bar();
    const CallerRecord& caller = doorKit.callerRecord;
    PutStatusText(62, 2, TransferText("DL:", caller.downloadAmount(), caller.downloadCount()), bar.fore, bar.back);
}

void DrawConferenceAccess() {
    const BarColours bar = Bar();
    PutStatusText(30, 2, Cat("CnfAxs:[", PadRight(UpperText(doorKit.callerRecord.conferenceAccess()), 3), "]"),
                  bar.fore, bar.back);
}

void DrawFreeMemory() {
    const BarColours bar = Bar();
    const int32_t thousands = static_cast<int32_t>(FreeHeapBytes() / 1000);
    PutStatusText(76, 1, PadLeft(Cat(NumberText(thousands), "kb"), 5), bar.fore, bar.back);
}

}  // namespace

PString AmountText(const Real8& amount) {
    const RealParts r = Split(amount);
    const bool zeroSignificand = r.high == 0 && r.low == 0;
    if (r.exponent == 0x7FF) {
        if (!zeroSignificand) return PString("NaN");
        return PString(r.negative ? "-Inf" : "Inf");
    }
    if (r.exponent == 0 && zeroSignificand) return PString("0");  // +0 and -0

    // magnitude = significand x 2^scale; a normal number has its leading one
    // at bit 52, a subnormal one has the smallest exponent without it.
    RealParts parts = r;
    int scale = -1074;
    if (r.exponent != 0) {
        parts.high |= 0x100000u;
        scale = static_cast<int>(r.exponent) - 1075;
    }
    WholeDecimal whole;
    const bool halfOrMore = WholePart(parts, scale, whole);

    PString out;
    if (r.negative) out.AddChar('-');
    // Below 10^18 the fraction decides alone: the 18-digit decimal form of
    // such a value is a half exactly when the value is, so the halves go away
    // from zero on the exact value.
    if (halfOrMore) whole.Increment();
    const int count = whole.DigitCount();
    if (count <= kSignificantDigits) {
        for (int i = 0; i < count; ++i) out.AddChar(static_cast<uint8_t>('0' + whole.Digit(i)));
    } else {
        AddLargeWhole(out, whole);
    }
    return out;
}

int32_t BarMinutes(int32_t secondsLeft, bool timeLimit) {
    const int32_t whole = secondsLeft / 60;  // toward zero
    return timeLimit && secondsLeft % 60 > 0 ? whole + 1 : whole;
}

void DrawStatusBar(uint8_t mode) {
    switch (mode) {
    case 1:
        DrawCallerName();
        DrawCallerDetail();
        DrawTimeLeft();
        DrawFlags();
        DrawSecurityLevel();
        DrawUpload();
        DrawDownload();
        DrawConferenceAccess();
        DrawFreeMemory();
        break;
    case 2:
        DrawCallerName();
        DrawCallerDetail();
        break;
    case 3:
        if (!doorKit.callerRecord.callerName().Empty()) DrawTimeLeft();
        DrawFreeMemory();
        break;
    case 4: {
        const BarColours bar = Bar();
        PaintRows(bar.fore, bar.back);
        break;
    }
    case 5: DrawFlags(); break;
    case 6: PaintRows(0, 0); break;
    default: break;
    }
}
