// The BIOS timer tick count of a hosted build. The PC's timer runs at
// 1,193,182 / 65,536 Hz, which makes 1,573,040 ticks a day, and the count
// starts again at zero at midnight. The count is taken from the local time
// of day once, at its first reading, and from then on advanced by a clock
// that only moves forward: a change of the wall clock (summer time, a
// correction) moves neither the session's clock, the bar's minutes nor the
// limits, and midnight comes a whole day of ticks after the last one. The
// two clocks are the operating system's (host.h).
#include "platform/hosted/ticks.h"

#include "platform/hosted/host.h"

TickClock tickClock;

namespace {
constexpr uint64_t kMsPerDay = 86400000ULL;
}  // namespace

uint32_t BiosTickCount() {
    if (tickClock.source != nullptr) return tickClock.source();
    if (!tickClock.based) {
        tickClock.baseMs = HostMsSinceLocalMidnight();
        tickClock.baseSteadyMs = HostSteadyMs();
        tickClock.based = true;
    }
    const uint64_t ms = (tickClock.baseMs + (HostSteadyMs() - tickClock.baseSteadyMs)) % kMsPerDay;
    const uint64_t ticks = ms * kTicksPerDay / kMsPerDay;
    return static_cast<uint32_t>(ticks < kTicksPerDay ? ticks : kTicksPerDay - 1);
}

void SetTickSource(TickSource source) {
    tickClock.source = source;
    if (source == nullptr) tickClock.based = false;
}
