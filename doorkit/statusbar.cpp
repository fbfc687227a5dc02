#include "doorkit/statusbar.h"

#include <math.h>
#include <string.h>

#include "doorkit/clock.h"
#include "doorkit/fields.h"
#include "doorkit/state.h"
#include "platform/runtime/bios.h"

namespace {

constexpr int kSignificantDigits = 18;

void AddWhole(PString& out, uint64_t value) {
    uint8_t digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<uint8_t>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out.AddChar(digits[--n]);
}

// The exact decimal digits of a whole double of 1e18 or more (at most 309),
// most significant first; returns the count.
int WholeDigits(double magnitude, uint8_t* digits) {
    int exponent = 0;
    const double fraction = frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
    uint64_t mantissa = static_cast<uint64_t>(ldexp(fraction, 53));
    int shift = exponent - 53;  // >= 7 here: the value is a whole number
    // Little-endian limbs of 10^9; 35 of them hold 2^1024.
    constexpr int kLimbs = 36;
    uint32_t limbs[kLimbs] = {};
    int used = 0;
    while (mantissa != 0) {
        limbs[used++] = static_cast<uint32_t>(mantissa % 1000000000u);
        mantissa /= 1000000000u;
    }
    for (; shift > 0; --shift) {
        uint32_t carry = 0;
        for (int i = 0; i < used; ++i) {
            const uint64_t v = static_cast<uint64_t>(limbs[i]) * 2 + carry;
            limbs[i] = static_cast<uint32_t>(v % 1000000000u);
            carry = static_cast<uint32_t>(v / 1000000000u);
        }
        if (carry != 0) limbs[used++] = carry;
    }
    int n = 0;
    uint32_t top = limbs[used - 1];
    uint8_t head[10];
    int h = 0;
    do {
        head[h++] = static_cast<uint8_t>(top % 10);
        top /= 10;
    } while (top != 0);
    while (h > 0) digits[n++] = head[--h];
    for (int i = used - 2; i >= 0; --i) {
        uint32_t limb = limbs[i];
        for (int d = 8; d >= 0; --d) {
            digits[n + d] = static_cast<uint8_t>(limb % 10);
            limb /= 10;
        }
        n += 9;
    }
    return n;
}

// Large amounts: the first 18 significant digits (rounded half up on the
// 19th), then zeros; from 10^36 on an exponent form "d.ddd...E+nn".
void AddLargeAmount(PString& out, double magnitude) {
    uint8_t digits[320] = {};  // filled by WholeDigits; zeroed so no path reads garbage
    int n = WholeDigits(magnitude, digits);
    bool roundUp = digits[kSignificantDigits] >= 5;
    for (int i = kSignificantDigits; i < n; ++i) digits[i] = 0;
    if (roundUp) {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == 9) digits[i--] = 0;
        if (i >= 0) {
            ++digits[i];
        } else {
            memmove(digits + 1, digits, static_cast<size_t>(n));
            digits[0] = 1;
            ++n;
        }
    }
    if (n <= 36) {
        for (int i = 0; i < n; ++i) out.AddChar(static_cast<uint8_t>('0' + digits[i]));
        return;
    }
    out.AddChar(static_cast<uint8_t>('0' + digits[0]));
    out.AddChar('.');
    for (int i = 1; i < kSignificantDigits; ++i) out.AddChar(static_cast<uint8_t>('0' + digits[i]));
    out.Add("E+");
    out.Add(NumberText(n - 1));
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

PString TransferText(const char* label, double amount, int32_t count) {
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
    else
        PutStatusText(1, 1, name, bar.fore, bar.back);
}

void DrawCallerDetail() {
    const BarColours bar = Bar();
    PutStatusText(1, 2, PadRight(doorKit.callerRecord.callerDetail(), 28), bar.fore, bar.back);
}

void DrawTimeLeft() {
    const BarColours bar = Bar();
    const int32_t minutes = SecondsLeft() / 60;  // toward zero
    PutStatusText(43, 1, Cat("Left: ", PadRight(NumberText(minutes), 11)), bar.fore, bar.back);
}

void DrawFlags() {
    const BarColours bar = Bar();
    PutStatusText(61, 1, FlagsText(), bar.fore, bar.back);
}

void DrawSecurityLevel() {
    const BarColours bar = Bar();
    PutStatusText(30, 1, Cat("SecLvl:[", PadRight(NumberText(doorKit.callerRecord.securityLevel()), 3), "]"),
                  bar.fore, bar.back);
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

PString AmountText(double amount) {
    PString out;
    if (isnan(amount)) return PString("NaN");
    if (isinf(amount)) return PString(amount < 0 ? "-Inf" : "Inf");
    if (amount < 0) out.AddChar('-');
    const double magnitude = fabs(amount);
    if (magnitude < 1e18) {
        // Below 10^18 the 18-digit decimal form decides halves exactly as the
        // binary value does, so round() gives the same whole number.
        AddWhole(out, static_cast<uint64_t>(round(magnitude)));
    } else {
        AddLargeAmount(out, magnitude);
    }
    return out;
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
        case 5:
            DrawFlags();
            break;
        case 6:
            PaintRows(0, 0);
            break;
        default:
            break;
    }
}
