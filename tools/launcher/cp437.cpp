#include "tools/launcher/cp437.h"

#include <stdint.h>

#include "platform/cp437/cp437.h"

namespace records {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 if invalid.
int DecodeUtf8(std::string_view text, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = b(i);
    int n;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else return 0;
    if (i + n > text.size()) return 0;
    for (int k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string ToCp437(std::string_view text) {
    bool multiByte = false;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const int n = DecodeUtf8(text, i, cp);
        if (n == 0) return std::string(text);  // not UTF-8: already CP437
        multiByte |= n > 1;
        i += n;
    }
    if (!multiByte) return std::string(text);

    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        i += DecodeUtf8(text, i, cp);
        // The terminal's own table: the same glyphs the door shows.
        uint8_t b = '?';
        if (cp < 0x80) b = static_cast<uint8_t>(cp);
        else if (!UnicodeToCp437(cp, b)) b = '?';
        out += static_cast<char>(b);
    }
    return out;
}

}  // namespace records
