#include "doorkit/clock.h"

#include <float.h>

#include "doorkit/state.h"
#include "platform/runtime/bios.h"

static_assert(LDBL_MANT_DIG == 64, "the clock divides in 80-bit extended precision");

int32_t elapsedSeconds = 0;

namespace {

constexpr int32_t kSecondsPerYear = 31536000;
constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kSecondsPerHour = 3600;

}  // namespace

void UpdateElapsed(uint32_t startTicks) {
    elapsedSeconds = 0;
    const uint32_t now = BiosTickCount();
    int32_t diff = static_cast<int32_t>(now - startTicks);
    // The count starts again at midnight: a session that crossed it has a
    // negative difference, which one day of ticks puts right.
    if (diff < 0) diff += static_cast<int32_t>(kTicksPerDay);

    // Extended division: diff is exact in 64 bits of significand and the
    // quotient is rounded once; the truncation then drops the fraction.
    const long double quotient = static_cast<long double>(diff) / kTicksPerSecond;
    const int32_t secs = static_cast<int32_t>(quotient);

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
    elapsedSeconds = total;
}

int32_t SecondsLeft() {
    UpdateElapsed(doorKit.unitStartTicks);
    return static_cast<int32_t>(static_cast<uint32_t>(doorKit.callerRecord.timeAllowed()) -
                                static_cast<uint32_t>(elapsedSeconds));
}
