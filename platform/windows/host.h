// The Windows backend's module state, one struct a module, for tests.
#pragma once

#include <stdint.h>

#include "platform/runtime/bios.h"

struct WindowsHeap {
    FreeHeapSource source = nullptr;  // test seam; nullptr = measured
};
extern WindowsHeap windowsHeap;

// The process's wake-up: set by the control handler, so that a wait for
// input ends for Ctrl-C, Ctrl-Break or a closed window.
struct WindowsProcess {
    void* wake = nullptr;  // a manual-reset event (HANDLE)
};
extern WindowsProcess windowsProcess;

// The standard handles as the hosted terminal's byte stream.
struct WindowsStream {
    bool outputBroken = false;  // a write failed: the rest is dropped
};
extern WindowsStream windowsStream;
