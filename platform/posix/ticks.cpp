// The two clocks of the tick count (hosted/ticks.cpp) on POSIX: the
// monotonic clock, and the local time of day.
#include <time.h>

#include "platform/hosted/host.h"

uint64_t HostSteadyMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

uint64_t HostMsSinceLocalMidnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (seconds > 86399) seconds = 86399;  // a leap second stays in the day
    return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}
