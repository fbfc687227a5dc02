// The Windows backend's module state, one struct a module, for tests.
#pragma once

#include <stdint.h>

#include "platform/runtime/bios.h"

struct WindowsTicks {
    TickSource source = nullptr;  // test seam; nullptr = the clock
    bool based = false;           // the local time has been read
    uint64_t baseMs = 0;          // milliseconds since local midnight then
    uint64_t baseUptimeMs = 0;    // GetTickCount64 then
};
extern WindowsTicks windowsTicks;

struct WindowsHeap {
    FreeHeapSource source = nullptr;  // test seam; nullptr = measured
};
extern WindowsHeap windowsHeap;

// The report channel (APPLY_REPORT_FD: an inherited handle's number).
struct WindowsReport {
    void* handle = nullptr;  // nullptr: nobody asked
};
extern WindowsReport windowsReport;
