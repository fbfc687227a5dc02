#include <errno.h>
#include <time.h>

#include "platform/runtime/delay.h"

void BiosDelay(uint16_t milliseconds) {
    timespec t{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
