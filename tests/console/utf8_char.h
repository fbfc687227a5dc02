// One UTF-8 character of a terminal's input, as the test terminal models
// read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The character whose lead byte is s[i] (80h or above): its code point in
// cp and its length in bytes, or 0 when s holds no whole, well-formed
// character there.
inline size_t Utf8CharAt(const std::string& s, size_t i, uint32_t& cp) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    const int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (n < 0 || i + n >= s.size()) return 0;
    cp = b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        const uint8_t c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    return static_cast<size_t>(n) + 1;
}
