// The caller's socket of a DOOR32.SYS door (comm type 2): the BBS accepted
// the caller's connection and passed its handle, inherited, on the drop
// file's second line. The door takes it over as a socket of its own
// (WSADuplicateSocket for this process, then WSASocket from that protocol
// information): every Winsock call accepts the copy, on Windows and under
// Wine alike, where the inherited handle itself is refused by send,
// getsockopt and closesocket. The door never shuts the connection down: the
// BBS goes on with the caller when the door ends, so the end closes only
// the door's own copy and handle.
#pragma once

#include <stdint.h>

struct WindowsSocket {
    uintptr_t inherited = 0;        // the handle the BBS passed (0: none)
    uintptr_t own = ~uintptr_t{0};  // the door's copy (INVALID_SOCKET: none)
    bool winsock = false;           // WSAStartup has answered
    bool gone = false;              // the caller hung up, or the socket failed
    int lastError = 0;              // the Winsock error of the last failure
};
extern WindowsSocket windowsSocket;

// Takes the inherited socket over; false (lastError set) when it is none.
bool SocketTakeOver(uintptr_t inherited);
// Sends every byte; false once the caller is gone.
bool SocketSend(const uint8_t* bytes, int count);
// Waits up to waitMs (-1: without end) for bytes and reads what there is,
// at most `room`: the count, 0 when none came, -1 when the caller hung up
// (the connection's end, or an error).
int SocketReceive(uint8_t* bytes, int room, int waitMs);
// Closes the door's copy and the inherited handle, leaving the connection
// to the BBS.
void SocketRelease();
