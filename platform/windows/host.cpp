// The smaller services of the Windows backend: the BIOS delay, the idle
// slice of a key wait, the free-heap figure, code addresses, and what the
// hosted layer asks of the system.
#include <windows.h>

#include "platform/hosted/host.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/delay.h"
#include "platform/runtime/line_mirror.h"
#include "platform/runtime/runtime.h"
#include "platform/windows/host.h"
#include "platform/windows/socket_terminal.h"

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

// --- what the hosted layer asks of the system (hosted/host.h) --------------

WindowsStream windowsStream;

namespace {

HANDLE Standard(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void WriteAll(HANDLE h, const void* bytes, DWORD count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(h, p, count, &n, nullptr) || n == 0) return;
        p += n;
        count -= n;
    }
}

}  // namespace

void HostWriteError(const char* text, int count) {
    if (const HANDLE h = Standard(STD_ERROR_HANDLE); h != nullptr && count > 0)
        WriteAll(h, text, static_cast<DWORD>(count));
}

long HostProcessId() { return static_cast<long>(GetCurrentProcessId()); }

uint32_t HostNowMs() { return static_cast<uint32_t>(GetTickCount64()); }

uint16_t HostTerminalRows() {
    // A caller on the socket: the screen is APPLY_SCREEN's, else 80x25, as
    // the Linux launcher sizes the door's terminal.
    if (windowsSocketTerminal.active) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return rows > 0 ? static_cast<uint16_t>(rows) : 0;
}

// The channel is a handle inherited from whoever started the program, by
// its number.
bool HostReportChannelOpen(int fd) {
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)), &flags) != 0;
}

void HostReportChannelWrite(int fd, const char* text, int count) {
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
    if (count > 0) WriteAll(h, text, static_cast<DWORD>(count));
    CloseHandle(h);
}

// The terminal's byte stream is the caller's socket when the door has one
// (socket_terminal.h); else standard output and input when they are no
// console (a pipe, a file), which have no modes to set and answer no
// question about the cursor.
void HostTerminalWrite(const uint8_t* bytes, int count, void*) {
    if (windowsSocketTerminal.active) return SocketTerminalWrite(bytes, count);
    const HANDLE h = Standard(STD_OUTPUT_HANDLE);
    if (h == nullptr || count <= 0 || windowsStream.outputBroken) return;
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(h, bytes, static_cast<DWORD>(count), &n, nullptr) || n == 0) {
            windowsStream.outputBroken = true;
            return;
        }
        bytes += n;
        count -= static_cast<int>(n);
    }
}

void HostTerminalModesRaw() {}
void HostTerminalModesAgain() {}
void HostTerminalModesRestore() {}
// A caller's terminal on the socket answers the start-up query.
bool HostTerminalAnswers() { return windowsSocketTerminal.active; }

// A pipe is asked how much it holds, every 10 ms of the wait; a file (or a
// pipe that cannot be asked: a Unix pipe under Wine) always has input, or
// its end, to read.
HostWait HostTerminalWait(int waitMs, bool wake) {
    if (windowsSocketTerminal.active) return SocketTerminalWait(waitMs, wake ? windowsProcess.wake : nullptr);
    const HANDLE in = Standard(STD_INPUT_HANDLE);
    if (in == nullptr) return HostWait::Closed;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (wake && windowsProcess.wake != nullptr && WaitForSingleObject(windowsProcess.wake, 0) == WAIT_OBJECT_0) {
            ResetEvent(windowsProcess.wake);
            return HostWait::Woken;
        }
        if (GetFileType(in) != FILE_TYPE_PIPE) return HostWait::Input;
        DWORD waiting = 0;
        if (!PeekNamedPipe(in, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) return HostWait::Input;
        const ULONGLONG waited = GetTickCount64() - start;
        if (waitMs >= 0 && waited >= static_cast<ULONGLONG>(waitMs)) return HostWait::TimedOut;
        const ULONGLONG left = waitMs < 0 ? 10 : static_cast<ULONGLONG>(waitMs) - waited;
        Sleep(static_cast<DWORD>(left < 10 ? left : 10));
    }
}

int HostTerminalRead(uint8_t* bytes, int most) {
    if (windowsSocketTerminal.active) return SocketTerminalRead(bytes, most);
    const HANDLE in = Standard(STD_INPUT_HANDLE);
    DWORD n = 0;
    if (in == nullptr || most <= 0 || !ReadFile(in, bytes, static_cast<DWORD>(most), &n, nullptr) || n == 0)
        return kHostReadEnded;
    return static_cast<int>(n);
}
