// The BIOS timer tick count, derived from the local time of day: the PC's
// timer runs at 1,193,182 / 65,536 Hz, which makes 1,573,040 ticks a day, and
// the count starts again at zero at local midnight.
#include <time.h>

#include "platform/runtime/bios.h"

namespace {

struct TickClock {
    TickSource source = nullptr;  // test seam; nullptr = the local clock
};
TickClock tickClock;

uint32_t TicksSinceLocalMidnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (seconds > 86399) seconds = 86399;  // a leap second stays in the day
    const uint64_t ms = static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
    const uint64_t ticks = ms * kTicksPerDay / 86400000ULL;
    return static_cast<uint32_t>(ticks < kTicksPerDay ? ticks : kTicksPerDay - 1);
}

}  // namespace

uint32_t BiosTickCount() {
    if (tickClock.source != nullptr) return tickClock.source();
    return TicksSinceLocalMidnight();
}

void SetTickSource(TickSource source) { tickClock.source = source; }
