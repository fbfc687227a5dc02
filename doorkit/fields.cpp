#include "doorkit/fields.h"

#include "platform/runtime/video.h"

FieldHelpers fieldHelpers;

namespace {

int EffectiveWidth(int8_t width) {
    if (width > kMaxFieldWidth) return kMaxFieldWidth;
    return width < 0 ? 0 : width;
}

}  // namespace

PString PadRight(const PString& text, int8_t width) {
    const int w = EffectiveWidth(width);
    PString out = text;
    out.Cut(w);
    // Blanks up to the width; at width 50 with an empty text this gives the
    // 50th character as a blank too.
    while (out.Length() < w) out.AddChar(' ');
    return out;
}

PString PadLeft(const PString& text, int8_t width) {
    const int w = EffectiveWidth(width);
    fieldHelpers.scratch.Clear();
    for (int i = text.Length(); i < w; ++i) fieldHelpers.scratch.AddChar(' ');
    fieldHelpers.scratch.Add(text);
    fieldHelpers.scratch.Cut(w);
    return fieldHelpers.scratch;
}

PString UpperText(const PString& text) {
    PString out = text;
    for (int i = 0; i < out.len; ++i)
        if (out.text[i] >= 'a' && out.text[i] <= 'z') out.text[i] = static_cast<uint8_t>(out.text[i] - 'a' + 'A');
    return out;
}

PString NumberText(int32_t value) {
    // Magnitude in unsigned arithmetic, so -2147483648 comes out whole.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    uint8_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    fieldHelpers.scratch.Clear();
    if (value < 0) fieldHelpers.scratch.AddChar('-');
    while (n > 0) fieldHelpers.scratch.AddChar(digits[--n]);
    return fieldHelpers.scratch;
}

void PutStatusText(uint8_t column, uint8_t row, const PString& text, uint8_t foreground, uint8_t background) {
    if (text.Empty()) return;
    const uint8_t attribute = static_cast<uint8_t>(background * 16 + foreground);
    for (int i = 1; i <= text.Length(); ++i) {
        // 16-bit offset arithmetic, as the real-mode store does.
        const uint16_t offset = static_cast<uint16_t>((row - 1) * 160 + (column + i - 2) * 2);
        VideoPoke(kColourTextSegment, static_cast<uint16_t>(offset + 1), attribute);
        VideoPoke(kColourTextSegment, offset, text.At(i));
    }
}
