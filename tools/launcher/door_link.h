// How the launcher reaches the caller: the standard streams it was given,
// a socket it inherited (named by DOOR32.SYS), or a socket it opens to the
// BBS's temporary server.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/launcher/dropfile.h"
#include "tools/launcher/relay.h"

namespace records {

// The launcher's options that say how to reach the caller.
struct LinkRequest {
    bool socket = false;  // --socket: the DOOR32.SYS handle must be a socket
    std::string connect;  // --connect HOST:PORT
    bool telnet = false;  // --telnet: the --connect socket speaks telnet
};

// Settles the link: link.fd stays -1 for the standard streams. `note` says
// which was chosen and why, for the trace. Complains and returns false when
// the request cannot be met.
bool ChooseLink(const LinkRequest& request, const DropInfo& info, DoorLink& link, std::string& note);

enum class HandleKind { Socket, NotSocket, Closed };

// What descriptor `handle` is in this process.
HandleKind InspectHandle(int64_t handle);
// "a regular file", "a terminal", ... for a message about a descriptor that
// is open but no socket.
std::string DescribeHandle(int64_t handle);

// "HOST:PORT" or "[IPv6]:PORT".
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);

// Connects to host:port, trying again while nothing answers for up to
// `retryMs`. On failure `error` says why.
bool ConnectBack(const std::string& host, const std::string& port, int retryMs, int& fd, std::string& error);

// Keys go out as they are typed: no Nagle delay on a TCP socket.
void SetNoDelay(int fd);

// A "#" note line in the APPLY_TRACE file, when one is named, in the
// door's trace format; false when no line was written.
bool TraceNote(const std::string& text);

// The pseudo-terminal's size for the door: APPLY_SCREEN read as the door
// reads it (hosted/screen_size.h), so the door's screen and its terminal
// are one size; 80x25 for a setting the door refuses, or none. True when
// the setting gave the size.
bool DoorScreenSize(const char* setting, uint16_t& columns, uint16_t& rows);

}  // namespace records
