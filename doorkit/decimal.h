// A whole number of up to 315 decimal digits in fixed storage, built bit by
// bit from the most significant end: enough for the whole part of any 8-byte
// real (below 2^1024, 309 digits). The text helpers read its digits to write
// amounts exactly; 32-bit arithmetic only, no heap.
#pragma once

#include <stdint.h>

class WholeDecimal {
public:
    static constexpr int kMaxDigits = 315;

    // Zero.
    void Clear();
    // value := value x 2 + bit (bit 0 or 1).
    void DoubleAndAdd(uint32_t bit);
    // value := value + 1.
    void Increment();

    // Decimal digits without leading zeros; zero has one digit.
    int DigitCount() const;
    // The digit at position i counted from the most significant (0), 0..9;
    // 0 for positions past the last digit.
    uint8_t Digit(int i) const;

private:
    static constexpr uint32_t kLimbBase = 1000000000;  // nine digits a limb
    static constexpr int kLimbDigits = 9;
    static constexpr int kLimbs = kMaxDigits / kLimbDigits;

    uint32_t limbs_[kLimbs] = {};  // least significant first
    int used_ = 0;                 // limbs in use; the top one is non-zero
};
