// Door-kit state: filled once by the start-up, read in place by the status
// bar, the clock and the FOSSIL layer, and kept until the process ends.
#pragma once

#include <stdint.h>

#include "doorkit/records.h"
#include "platform/runtime/pstring.h"
#include "platform/runtime/runtime.h"

struct DoorKitState {
    uint32_t unitStartTicks = 0;  // BIOS ticks when the kit started
    uint8_t nodeNumber = 0;       // 1..255 from the command line
    PStr<80> bbsPath;             // "SYSTEM", as a rule ending in a backslash
    ConfigRecord configRecord;
    CallerRecord callerRecord;
    TextFile captureFile;      // open while captureOn; never written
    PStr<3> graphicsMode;      // "ANS" or "ASC"
    bool timeLimitOn = false;  // APPLY_TIME_LIMIT=on: the bar's minutes round up
};

extern DoorKitState doorKit;
