#include "platform/windows/socket_terminal.h"

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <stdlib.h>

#include "platform/runtime/events.h"
#include "platform/runtime/pstring.h"
#include "platform/runtime/settings.h"
#include "platform/windows/socket.h"

WindowsSocketTerminal windowsSocketTerminal;

namespace {

// Bytes on their way to the wire, sent a buffer at a time.
struct Outgoing {
    uint8_t bytes[1024];
    int count = 0;
};

void Flush(Outgoing& out);

void PutOutgoing(void* context, uint8_t byte) {
    Outgoing& out = *static_cast<Outgoing*>(context);
    if (out.count == static_cast<int>(sizeof out.bytes)) Flush(out);
    out.bytes[out.count++] = byte;
}

void PutData(void* context, uint8_t byte) {
    WindowsSocketTerminal& t = *static_cast<WindowsSocketTerminal*>(context);
    // Only read into when empty, from fewer bytes than it holds.
    if (t.dataStart + t.dataCount < static_cast<int>(sizeof t.data)) t.data[t.dataStart + t.dataCount++] = byte;
}

void CallerHungUp() {
    windowsSocketTerminal.ended = true;
    SignalCallerGone();
}

// Waits until the socket takes bytes, for up to the output stall limit: a
// caller who takes none for that long is gone.
bool WaitWritable() {
    const SOCKET s = static_cast<SOCKET>(windowsSocket.own);
    const ULONGLONG limit = static_cast<ULONGLONG>(OutputStallSeconds()) * 1000u;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval slice = {0, 250000};
        const int ready = select(0, nullptr, &writable, nullptr, &slice);
        if (ready > 0) return true;
        if (ready == SOCKET_ERROR || CallerGone() || GetTickCount64() - start >= limit) return false;
    }
}

void Flush(Outgoing& out) {
    if (out.count == 0) return;
    const int count = out.count;
    out.count = 0;
    if (windowsSocketTerminal.ended) return;
    if (!WaitWritable() || !SocketSend(out.bytes, count)) CallerHungUp();
}

bool ParseHandle(const char* text, uintptr_t& handle) {
    uint64_t value = 0;
    if (text[0] == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    handle = static_cast<uintptr_t>(value);
    return value != 0 && value == handle;
}

}  // namespace

bool SocketTerminalStartup() {
    const char* setting = getenv("APPLY_SOCKET");
    if (setting == nullptr || setting[0] == '\0') return false;
    uintptr_t handle = 0;
    if (!ParseHandle(setting, handle) || !SocketTakeOver(handle)) {
        PString value;
        value.Add(setting);
        RefuseSetting("APPLY_SOCKET", value, "the handle of the caller's socket, inherited from the BBS");
    }
    WindowsSocketTerminal& t = windowsSocketTerminal;
    t.active = true;
    t.ended = false;
    t.telnet = telnet::State{};
    t.dataStart = t.dataCount = 0;
    Outgoing out;
    telnet::Start(t.telnet, {PutOutgoing, &out});
    Flush(out);
    return true;
}

void SocketTerminalWrite(const uint8_t* bytes, int count) {
    WindowsSocketTerminal& t = windowsSocketTerminal;
    if (t.ended || count <= 0) return;
    Outgoing out;
    // The escaped bytes of at most half a buffer fit one buffer.
    constexpr int kPiece = static_cast<int>(sizeof out.bytes) / 2;
    while (count > 0 && !t.ended) {
        const int piece = count < kPiece ? count : kPiece;
        telnet::ToClient(t.telnet, bytes, piece, {PutOutgoing, &out});
        Flush(out);
        bytes += piece;
        count -= piece;
    }
}

HostWait SocketTerminalWait(int waitMs, void* wake) {
    WindowsSocketTerminal& t = windowsSocketTerminal;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (wake != nullptr && WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) {
            ResetEvent(wake);
            return HostWait::Woken;
        }
        if (t.dataCount > 0 || t.ended) return HostWait::Input;
        // The socket is looked at once even when the wait is over (a wait
        // of 0 asks whether there is input).
        const ULONGLONG waited = GetTickCount64() - start;
        const bool over = waitMs >= 0 && waited >= static_cast<ULONGLONG>(waitMs);
        const ULONGLONG left = waitMs < 0 ? kSocketWaitSliceMs : over ? 0 : static_cast<ULONGLONG>(waitMs) - waited;
        uint8_t raw[256];
        const int n =
            SocketReceive(raw, sizeof raw, static_cast<int>(left < kSocketWaitSliceMs ? left : kSocketWaitSliceMs));
        if (n < 0) {
            CallerHungUp();
            return HostWait::Input;
        }
        if (n > 0) {
            // The caller's requests answered; the data kept for the reads.
            t.dataStart = 0;
            Outgoing replies;
            telnet::FromClient(t.telnet, raw, n, {PutData, &t}, {PutOutgoing, &replies});
            Flush(replies);
            if (t.dataCount > 0) return HostWait::Input;
        }
        if (over) return HostWait::TimedOut;
    }
}

int SocketTerminalRead(uint8_t* bytes, int most) {
    WindowsSocketTerminal& t = windowsSocketTerminal;
    if (t.dataCount == 0) return t.ended ? kHostReadEnded : kHostReadAgain;
    const int n = most < t.dataCount ? most : t.dataCount;
    for (int i = 0; i < n; ++i) bytes[i] = t.data[t.dataStart + i];
    t.dataStart += n;
    t.dataCount -= n;
    return n;
}
