// Builds drop-file record images byte by byte at the field offsets, the way
// a BBS would write them, so tests do not go through the accessors they
// check.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

#include "doorkit/records.h"

namespace doorkit_test {

class RecordImage {
public:
    explicit RecordImage(size_t size, uint8_t fill = 0) : bytes_(size, static_cast<char>(fill)) {}

    // A length byte, then the text's bytes.
    RecordImage& Text(size_t at, std::string_view text) {
        Byte(at, static_cast<uint8_t>(text.size()));
        bytes_.replace(at + 1, text.size(), text);
        return *this;
    }
    RecordImage& Byte(size_t at, uint8_t value) {
        bytes_[at] = static_cast<char>(value);
        return *this;
    }
    RecordImage& Long(size_t at, int32_t value) {
        const uint32_t v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) Byte(at + i, static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    RecordImage& Real(size_t at, double value) {
        uint64_t v;
        memcpy(&v, &value, sizeof v);
        for (int i = 0; i < 8; ++i) Byte(at + i, static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    RecordImage& Bytes(size_t at, std::string_view raw) {
        bytes_.replace(at, raw.size(), raw);
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

    template <typename Record>
    void CopyTo(Record& record) const {
        memcpy(record.bytes, bytes_.data(), sizeof record.bytes);
    }

private:
    std::string bytes_;
};

inline RecordImage ConfigImage() { return RecordImage(kConfigRecordSize); }
inline RecordImage CallerImage() { return RecordImage(kCallerRecordSize); }

// The record's 8-byte real of a host double, and back.
inline Real8 RealOf(double value) {
    uint64_t v;
    memcpy(&v, &value, sizeof v);
    Real8 r;
    for (int i = 0; i < 8; ++i) r.bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    return r;
}
inline double DoubleOf(const Real8& real) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | real.bytes[i];
    double d;
    memcpy(&d, &v, sizeof d);
    return d;
}

template <int Cap>
std::string Str(const PStr<Cap>& s) {
    return std::string(reinterpret_cast<const char*>(s.Data()), s.Length());
}

}  // namespace doorkit_test
