#include "doorkit/clock.h"

#include "doorkit/state.h"
#include "platform/runtime/bios.h"

SessionClock sessionClock;

namespace {

constexpr int32_t kSecondsPerYear = 31536000;
constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kSecondsPerHour = 3600;

// 64 x |q| > 91 x P with P the top bit of |q|: compared as |q| shifted up
// until its top bit is bit 31 against 91 x 2^25 (91/64 x 2^31), so nothing
// needs more than 32 bits.
constexpr uint32_t kRoundsDownAbove = 91u << 25;

bool ExtendedQuotientFallsShort(uint32_t magnitude) {
    while ((magnitude & 0x80000000u) == 0) magnitude <<= 1;
    return magnitude > kRoundsDownAbove;
}

}  // namespace

int32_t TicksToSeconds(int32_t ticks) {
    // ticks = 91 a + b with |b| < 91 and b of the sign of ticks, so
    // 5 x ticks / 91 truncated is 5 a + 5 b / 91 truncated, all in 32 bits.
    const int32_t a = ticks / 91;
    const int32_t b = ticks % 91;
    if (b != 0) return 5 * a + 5 * b / 91;
    if (a == 0) return 0;
    // A whole number of seconds: the constant's excess of about 3.8e-20
    // makes the exact quotient fall just short of q, and the rounding to 64
    // bits gives q back only while that shortfall is under half a unit in
    // the last place.
    const int32_t q = 5 * a;
    const uint32_t magnitude = q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q);
    if (!ExtendedQuotientFallsShort(magnitude)) return q;
    return q < 0 ? q + 1 : q - 1;
}

void UpdateElapsed(uint32_t startTicks) {
    sessionClock.elapsedSeconds = 0;
    const uint32_t now = BiosTickCount();
    int32_t diff = static_cast<int32_t>(now - startTicks);
    // The count starts again at midnight: a session that crossed it has a
    // negative difference, which one day of ticks puts right.
    if (diff < 0) diff += static_cast<int32_t>(kTicksPerDay);

    const int32_t secs = TicksToSeconds(diff);

    int32_t rest = secs % kSecondsPerYear;
    const int32_t days = rest / kSecondsPerDay;
    rest %= kSecondsPerDay;
    const int32_t hours = rest / kSecondsPerHour;
    rest %= kSecondsPerHour;
    const int32_t minutes = rest / 60;
    const int32_t seconds = rest % 60;

    // Days and hours count only when positive; for the non-negative
    // differences of one day this changes nothing.
    int32_t total = minutes * 60 + seconds;
    if (days > 0) total += days * kSecondsPerDay;
    if (hours > 0) total += hours * kSecondsPerHour;
    sessionClock.elapsedSeconds = total;
}

int32_t SecondsLeft() {
    UpdateElapsed(doorKit.unitStartTicks);
    return static_cast<int32_t>(static_cast<uint32_t>(doorKit.callerRecord.timeAllowed()) -
                                static_cast<uint32_t>(sessionClock.elapsedSeconds));
}
