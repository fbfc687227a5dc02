// The telnet side of a caller's connection (RFC 854), as a state machine with
// no I/O of its own: bytes from the client go in, and out come the bytes for
// the door and the replies for the client; the door's bytes go in the other
// way and come out ready for the wire. Whoever holds the connection does the
// reading and writing: the Linux launcher's relay, or the Windows door on
// the socket its BBS passed it. Freestanding: what comes out goes to a sink
// of the caller's.
//
// Offered at the start: WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL and DO
// TRANSMIT-BINARY. Accepted when the client asks: DO for those three, WILL
// for TRANSMIT-BINARY. Anything else is refused (WONT for DO, DONT for WILL).
// Each option keeps the RFC 1143 state for both sides, so a request that
// changes nothing gets no answer and no negotiation can loop; a request
// refused once is not answered again.
#pragma once

#include <stdint.h>

namespace telnet {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;

// One side of one option (RFC 1143, without the queue: this end never asks
// for the opposite of what it asked before).
enum class Side : uint8_t { No, Yes, WantNo, WantYes };

struct Option {
    Side us = Side::No;   // this end performs the option (WILL)
    Side him = Side::No;  // the client performs it (DO)
    // Refused already (WONT, DONT): asked again, it gets no answer, so a
    // client repeating a request this end cannot grant gets one reply.
    bool usRefused = false;
    bool himRefused = false;
};

// Where the parser stands in the client's byte stream.
enum class Parse : uint8_t {
    Data,       // plain data
    Iac,        // after IAC
    Verb,       // after IAC WILL/WONT/DO/DONT: the option comes next
    SubOption,  // after IAC SB: the option comes next
    Sub,        // inside a subnegotiation
    SubIac,     // IAC inside a subnegotiation
};

struct State {
    Parse parse = Parse::Data;
    uint8_t verb = 0;       // the WILL/WONT/DO/DONT being read
    bool afterCr = false;   // the last data byte to the door was CR
    uint8_t subOption = 0;  // the option of the subnegotiation being read
    uint8_t sub[4] = {};    // its first bytes
    uint8_t subLength = 0;  // how many of them arrived (stops counting at 255)
    // The client's last window-size report (RFC 1073). Read and ignored: the
    // door's screen is its own size whatever the client's window is.
    uint16_t windowColumns = 0, windowRows = 0;
    Option options[256];
};

// Where the bytes that come out go, one at a time.
struct Sink {
    void (*put)(void* context, uint8_t byte);
    void* context;
    void Put(uint8_t byte) const { put(context, byte); }
};

// The offers that open the session, to `replies`.
void Start(State& s, const Sink& replies);

// Bytes from the client: data for the door to `toDoor` (commands taken out,
// IAC IAC as one FFh, CR LF as one CR; CR NUL is passed on, for the door's
// key decoder to take as one Enter), answers for the client to `replies`.
// A command may be split anywhere across calls. Never more bytes come out
// to either sink than went in (the answer to a 3-byte request is 3 bytes).
void FromClient(State& s, const uint8_t* in, int count, const Sink& toDoor, const Sink& replies);

// The door's bytes for the wire, to `out`: FFh doubled, and a CR not
// followed by LF sent as CR NUL until binary output is agreed (so at most
// twice as many bytes as went in).
void ToClient(const State& s, const uint8_t* in, int count, const Sink& out);

inline bool BinaryOutput(const State& s) { return s.options[kBinary].us == Side::Yes; }

}  // namespace telnet
