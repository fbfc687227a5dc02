#include "platform/cp437/cp437.h"

namespace {

constexpr uint16_t kGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// What a cp437 terminal shows for the control-range glyphs it cannot be
// sent: a look-alike that is itself a printable CP437 byte.
constexpr uint8_t kCp437Substitute[32] = {
    ' ',  'o', 'o',  '*', '*',  '*', '*',  0xF9,  // 00-07
    0xDB, 'o', 0xDB, 'o', '+',  'd', 'd',  '*',   // 08-0F
    '>',  '<', 'I',  '!', 'P',  'S', 0xDC, 'I',   // 10-17
    '^',  'v', '>',  '<', 0xC0, '-', '^',  'v',   // 18-1F
};

// Typed look-alikes that CP437 shows with one of its glyphs.
struct Alias {
    uint16_t codePoint;
    uint8_t cp437;
};
constexpr Alias kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta: the sharp s glyph
    {0x03BC, 0xE6},  // Greek mu: the micro sign
    {0x2126, 0xEA},  // ohm sign: Omega
    {0x2211, 0xE4},  // n-ary summation: Sigma
    {0x220A, 0xEE},  // small element of: epsilon
    {0x2208, 0xEE},  // element of: epsilon
};

bool SaysUtf8(const char* s) {
    for (; *s != '\0'; ++s) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(s[0]) == 'u' && lower(s[1]) == 't' && lower(s[2]) == 'f') {
            const char* t = s + 3;
            if (*t == '-' || *t == '_') ++t;
            if (t[0] == '8') return true;
        }
    }
    return false;
}

}  // namespace

Charset ChooseCharset(const char* applyCharset, const char* lcAll, const char* lcCtype, const char* lang) {
    Charset named = Charset::Cp437;
    if (applyCharset != nullptr && CharsetNamed(applyCharset, named)) return named;
    bool hasFallback = false;
    if (applyCharset != nullptr && CharsetAuto(applyCharset, hasFallback, named) && hasFallback) return named;
    const char* const locale[] = {lcAll, lcCtype, lang};
    for (const char* v : locale)
        if (v != nullptr && *v != '\0') return SaysUtf8(v) ? Charset::Utf8 : Charset::Cp437;
    return Charset::Cp437;
}

bool SameName(const char* name, const char* lowercase) {
    for (; *name != '\0' && *lowercase != '\0'; ++name, ++lowercase) {
        const char c = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name + 32) : *name;
        if (c != *lowercase) return false;
    }
    return *name == *lowercase;
}

bool CharsetAuto(const char* name, bool& hasFallback, Charset& fallback) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(name[0]) != 'a' || lower(name[1]) != 'u' || lower(name[2]) != 't' || lower(name[3]) != 'o') return false;
    if (name[4] == '\0') {
        hasFallback = false;
        return true;
    }
    if (name[4] != ':' || !CharsetNamed(name + 5, fallback)) return false;
    hasFallback = true;
    return true;
}

bool CharsetNamed(const char* name, Charset& charset) {
    if (SameName(name, "utf8") || SameName(name, "utf-8")) charset = Charset::Utf8;
    else if (SameName(name, "cp437")) charset = Charset::Cp437;
    else return false;
    return true;
}

uint16_t Cp437ToUnicode(uint8_t b) { return kGlyphs[b]; }

int GlyphBytes(Charset charset, uint8_t b, uint8_t out[3]) {
    if (charset == Charset::Cp437) {
        if (b < 0x20) out[0] = kCp437Substitute[b];
        else if (b == 0x7F) out[0] = '^';
        else out[0] = b;
        return 1;
    }
    const uint16_t u = kGlyphs[b];
    if (u < 0x80) {
        out[0] = static_cast<uint8_t>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 3;
}

uint8_t BbsCellByte(uint8_t b) {
    const bool actsOn = b == 0x00 || (b >= 0x07 && b <= 0x0D) || b == 0x1A || b == 0x1B || b == 0x7F;
    if (!actsOn) return b;
    uint8_t g[3];
    GlyphBytes(Charset::Cp437, b, g);
    return g[0];
}

bool UnicodeToCp437(uint32_t codePoint, uint8_t& b) {
    if (codePoint < 0x80) return false;  // ASCII comes as single bytes
    // From 7Fh: its glyph (the house) is a character like any other; the
    // terminal's DEL byte is the Backspace key and never reaches here.
    for (int i = 0x7F; i < 0x100; ++i) {
        if (kGlyphs[i] == codePoint) {
            b = static_cast<uint8_t>(i);
            return true;
        }
    }
    for (const Alias& a : kAliases) {
        if (a.codePoint == codePoint) {
            b = a.cp437;
            return true;
        }
    }
    return false;
}
