// The BIOS timer tick count. The PC's timer runs at 1,193,182 / 65,536 Hz,
// which makes 1,573,040 ticks a day, and the count starts again at zero at
// midnight. The count is taken from the local time of day once, at its first
// reading, and from then on advanced by the monotonic clock: a change of the
// wall clock (summer time, a correction) moves neither the session's clock,
// the bar's minutes nor the limits, and midnight comes a whole day of ticks
// after the last one.
#include <time.h>

#include "platform/runtime/bios.h"

namespace {

constexpr uint64_t kMsPerDay = 86400000ULL;

struct TickClock {
    TickSource source = nullptr;  // test seam; nullptr = the clock below
    bool based = false;           // the local time has been read
    uint64_t baseMs = 0;          // milliseconds since local midnight then
    uint64_t baseMonotonicMs = 0;
};
TickClock tickClock;

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

uint64_t MsSinceLocalMidnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (seconds > 86399) seconds = 86399;  // a leap second stays in the day
    return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

}  // namespace

uint32_t BiosTickCount() {
    if (tickClock.source != nullptr) return tickClock.source();
    if (!tickClock.based) {
        tickClock.baseMs = MsSinceLocalMidnight();
        tickClock.baseMonotonicMs = MonotonicMs();
        tickClock.based = true;
    }
    const uint64_t ms = (tickClock.baseMs + (MonotonicMs() - tickClock.baseMonotonicMs)) % kMsPerDay;
    const uint64_t ticks = ms * kTicksPerDay / kMsPerDay;
    return static_cast<uint32_t>(ticks < kTicksPerDay ? ticks : kTicksPerDay - 1);
}

void SetTickSource(TickSource source) {
    tickClock.source = source;
    if (source == nullptr) tickClock.based = false;
}
