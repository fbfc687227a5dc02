// The BIOS timer tick count on Windows: taken from the local time of day
// once, at its first reading, and from then on advanced by GetTickCount64,
// so that a change of the wall clock (summer time, a correction) moves
// neither the session's clock nor its limits; midnight comes a whole day of
// ticks after the last one.
#include <windows.h>

#include <time.h>

#include "platform/runtime/bios.h"
#include "platform/windows/host.h"

WindowsTicks windowsTicks;

namespace {

constexpr uint64_t kMsPerDay = 86400000ULL;

// The C library's local time: the system's time zone, or TZ when it is
// set, as on the other hosted builds.
uint64_t MsSinceLocalMidnight() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t hundredNs = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970 in 100 ns since 1601
    const time_t seconds = static_cast<time_t>((hundredNs - kUnixEpoch) / 10000000u);
    tm local{};
    if (localtime_s(&local, &seconds) != 0) return 0;
    int inDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (inDay > 86399) inDay = 86399;
    return static_cast<uint64_t>(inDay) * 1000 + (hundredNs / 10000u) % 1000u;
}

}  // namespace

uint32_t BiosTickCount() {
    WindowsTicks& t = windowsTicks;
    if (t.source != nullptr) return t.source();
    if (!t.based) {
        t.baseMs = MsSinceLocalMidnight();
        t.baseUptimeMs = GetTickCount64();
        t.based = true;
    }
    const uint64_t ms = (t.baseMs + (GetTickCount64() - t.baseUptimeMs)) % kMsPerDay;
    const uint64_t ticks = ms * kTicksPerDay / kMsPerDay;
    return static_cast<uint32_t>(ticks < kTicksPerDay ? ticks : kTicksPerDay - 1);
}

void SetTickSource(TickSource source) {
    windowsTicks.source = source;
    if (source == nullptr) windowsTicks.based = false;
}
