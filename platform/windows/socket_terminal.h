// The door's terminal on the caller's socket (a DOOR32.SYS door: the
// launcher names the inherited socket in APPLY_SOCKET): the hosted
// terminal's byte stream (hosted/host.h) over the socket taken over
// (socket.h), with the telnet layer the Linux launcher's relay speaks
// (platform/telnet/telnet.h): its offers when the socket is taken over,
// commands taken out of the caller's bytes and answered, the door's bytes
// escaped for the wire. A hang-up (the connection's end, or an error) is
// the caller gone.
#pragma once

#include <stdint.h>

#include "platform/hosted/host.h"
#include "platform/telnet/telnet.h"

struct WindowsSocketTerminal {
    bool active = false;  // the terminal is the socket
    bool ended = false;   // the caller hung up, or the socket failed
    telnet::State telnet;
    // The caller's data bytes, telnet taken out, not yet read.
    uint8_t data[512] = {};
    int dataStart = 0;
    int dataCount = 0;
};
extern WindowsSocketTerminal windowsSocketTerminal;

// A wait for input, or the control handler's wake-up, is looked at in
// slices of this length.
constexpr int kSocketWaitSliceMs = 50;

// Takes over the socket named by APPLY_SOCKET when it is set (and says the
// telnet offers on it); refuses the setting, ending the program, when it
// names no socket of this process. False when APPLY_SOCKET is unset.
bool SocketTerminalStartup();

// The hosted terminal's stream while the socket is the terminal.
void SocketTerminalWrite(const uint8_t* bytes, int count);
// `wake`: the process's wake-up event (a HANDLE), which ends the wait and
// is taken; nullptr for none.
HostWait SocketTerminalWait(int waitMs, void* wake);
int SocketTerminalRead(uint8_t* bytes, int most);
