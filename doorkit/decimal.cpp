#include "doorkit/decimal.h"

namespace {

uint8_t DecimalWidth(uint32_t value) {
    uint8_t n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

}  // namespace

void WholeDecimal::Clear() {
    for (int i = 0; i < used_; ++i) limbs_[i] = 0;
    used_ = 0;
}

void WholeDecimal::DoubleAndAdd(uint32_t bit) {
    // Each limb is below 10^9, so twice it plus one stays below 2^31.
    uint32_t carry = bit;
    for (int i = 0; i < used_; ++i) {
        uint32_t v = limbs_[i] * 2 + carry;
        carry = 0;
        if (v >= kLimbBase) {
            v -= kLimbBase;
            carry = 1;
        }
        limbs_[i] = v;
    }
    if (carry != 0 && used_ < kLimbs) limbs_[used_++] = carry;
}

void WholeDecimal::Increment() {
    for (int i = 0; i < used_; ++i) {
        if (++limbs_[i] < kLimbBase) return;
        limbs_[i] = 0;
    }
    if (used_ < kLimbs) limbs_[used_++] = 1;
}

int WholeDecimal::DigitCount() const {
    if (used_ == 0) return 1;
    return (used_ - 1) * kLimbDigits + DecimalWidth(limbs_[used_ - 1]);
}

uint8_t WholeDecimal::Digit(int i) const {
    const int count = DigitCount();
    if (i < 0 || i >= count) return 0;
    // Position from the least significant digit, then its limb and place.
    const int fromRight = count - 1 - i;
    uint32_t limb = limbs_[fromRight / kLimbDigits];
    for (int k = fromRight % kLimbDigits; k > 0; --k) limb /= 10;
    return static_cast<uint8_t>(limb % 10);
}
