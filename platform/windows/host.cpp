// The smaller services of the Windows backend: the BIOS delay, the idle
// slice of a key wait, the free-heap figure and code addresses.
#include <windows.h>

#include "platform/runtime/bios.h"
#include "platform/runtime/delay.h"
#include "platform/runtime/line_mirror.h"
#include "platform/runtime/runtime.h"
#include "platform/windows/host.h"

WindowsHeap windowsHeap;

void BiosDelay(uint16_t milliseconds) { Sleep(milliseconds); }

// Until the console has input or a timer tick's time has passed.
void PlatformIdleSlice() {
    constexpr DWORD kTickMs = 55;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) WaitForSingleObject(in, kTickMs);
    else Sleep(kTickMs);
}

// A DOS program's heap is the conventional memory above it: here the 640 KB
// less the bytes in use on the process's heaps (what the program and the
// system's libraries allocated), 0 once they hold more. Not the private
// bytes of the process: every Windows process holds more than 640 KB of
// those, and Wine does not count them.
uint32_t FreeHeapBytes() {
    constexpr uint64_t kConventionalBytes = 655360;
    if (windowsHeap.source != nullptr) return windowsHeap.source();
    HANDLE heaps[16];
    const DWORD count = GetProcessHeaps(16, heaps);
    uint64_t used = 0;
    for (DWORD i = 0; i < count && i < 16; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return used >= kConventionalBytes ? 0 : static_cast<uint32_t>(kConventionalBytes - used);
}

void SetFreeHeapSource(FreeHeapSource source) { windowsHeap.source = source; }

// Relative to the program's image base, as addr2line takes it with the
// image's base added back.
uint32_t ProgramCodeOffset(const void* address) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - base);
}
