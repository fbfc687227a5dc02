// Length-prefixed CP437 text of fixed capacity, the one text type of the
// system. Assigning a longer text cuts it to the capacity without notice.
#pragma once

#include <stddef.h>
#include <stdint.h>

template <int Cap>
struct PStr {
    static_assert(Cap > 0 && Cap <= 255, "a PString holds at most 255 bytes");
    static constexpr int capacity = Cap;

    uint8_t len = 0;
    uint8_t text[Cap] = {};

    constexpr PStr() = default;
    constexpr PStr(const char* s) { Set(s); }  // NOLINT: literals read naturally

    constexpr int Length() const { return len; }
    constexpr bool Empty() const { return len == 0; }
    // 1-based, like the length byte layout: text[0] is character 1.
    constexpr uint8_t At(int pos) const { return text[pos - 1]; }
    constexpr const uint8_t* Data() const { return text; }

    constexpr void Clear() { len = 0; }

    constexpr void Set(const uint8_t* p, int n) {
        len = 0;
        Add(p, n);
    }
    constexpr void Set(const char* s) {
        len = 0;
        Add(s);
    }
    template <int C2>
    constexpr void Set(const PStr<C2>& s) {
        len = 0;
        Add(s);
    }

    constexpr void Add(const uint8_t* p, int n) {
        for (int i = 0; i < n && len < Cap; ++i) text[len++] = p[i];
    }
    constexpr void Add(const char* s) {
        for (; *s != '\0' && len < Cap; ++s) text[len++] = static_cast<uint8_t>(*s);
    }
    template <int C2>
    constexpr void Add(const PStr<C2>& s) {
        Add(s.text, s.len);
    }
    constexpr void AddChar(uint8_t c) {
        if (len < Cap) text[len++] = c;
    }
    // Keeps the first n characters (no effect when already shorter).
    constexpr void Cut(int n) {
        if (n < 0) n = 0;
        if (len > n) len = static_cast<uint8_t>(n);
    }

    constexpr bool Equals(const uint8_t* p, int n) const {
        if (n != len) return false;
        for (int i = 0; i < n; ++i)
            if (text[i] != p[i]) return false;
        return true;
    }
    constexpr bool Equals(const char* s) const {
        int n = 0;
        while (s[n] != '\0') ++n;
        if (n != len) return false;
        for (int i = 0; i < n; ++i)
            if (text[i] != static_cast<uint8_t>(s[i])) return false;
        return true;
    }
    template <int C2>
    constexpr bool Equals(const PStr<C2>& s) const {
        return Equals(s.text, s.len);
    }
};

using PString = PStr<255>;

// Builds a PString from a literal: Cat("a", b, "c").
template <typename... Parts>
constexpr PString Cat(const Parts&... parts) {
    PString out;
    (out.Add(parts), ...);
    return out;
}
