// The two clocks of the tick count (hosted/ticks.cpp) on Windows:
// GetTickCount64, and the C library's local time of day (the system's time
// zone, or TZ when it is set, as on the other hosted builds).
#include <windows.h>

#include <time.h>

#include "platform/hosted/host.h"

uint64_t HostSteadyMs() { return GetTickCount64(); }

uint64_t HostMsSinceLocalMidnight() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t hundredNs = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970 in 100 ns since 1601
    const time_t seconds = static_cast<time_t>((hundredNs - kUnixEpoch) / 10000000u);
    tm local{};
    if (localtime_s(&local, &seconds) != 0) return 0;
    int inDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (inDay > 86399) inDay = 86399;  // a leap second stays in the day
    return static_cast<uint64_t>(inDay) * 1000 + (hundredNs / 10000u) % 1000u;
}
