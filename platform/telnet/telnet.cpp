#include "platform/telnet/telnet.h"

namespace telnet {
namespace {

// What this end agrees to when the client asks.
bool WeWill(uint8_t option) { return option == kEcho || option == kSuppressGoAhead || option == kBinary; }
bool HeMay(uint8_t option) { return option == kBinary; }

void Send(const Sink& replies, uint8_t verb, uint8_t option) {
    replies.Put(kIac);
    replies.Put(verb);
    replies.Put(option);
}

// RFC 1143, section 7, for a side whose queue is always empty.
// `enable`: the client sent WILL (for his side) or DO (for ours).
void Negotiate(Side& side, bool& refused, bool enable, bool agree, uint8_t yesVerb, uint8_t noVerb, uint8_t option,
               const Sink& replies) {
    switch (side) {
    case Side::No:
        if (!enable) return;  // already off: nothing to say
        if (agree) {
            side = Side::Yes;
            Send(replies, yesVerb, option);
        } else if (!refused) {
            refused = true;
            Send(replies, noVerb, option);
        }
        return;
    case Side::Yes:
        if (enable) return;  // already on
        side = Side::No;
        Send(replies, noVerb, option);
        return;
    case Side::WantNo:
        side = Side::No;  // an answer to our own request either way
        return;
    case Side::WantYes: side = enable ? Side::Yes : Side::No; return;
    }
}

void Verb(State& s, uint8_t verb, uint8_t option, const Sink& replies) {
    Option& o = s.options[option];
    switch (verb) {
    case kWill: Negotiate(o.him, o.himRefused, true, HeMay(option), kDo, kDont, option, replies); break;
    case kWont: Negotiate(o.him, o.himRefused, false, HeMay(option), kDo, kDont, option, replies); break;
    case kDo: Negotiate(o.us, o.usRefused, true, WeWill(option), kWill, kWont, option, replies); break;
    case kDont: Negotiate(o.us, o.usRefused, false, WeWill(option), kWill, kWont, option, replies); break;
    }
}

void EndSub(State& s, bool complete) {
    if (complete && s.subOption == kWindowSize && s.subLength == 4) {
        s.windowColumns = static_cast<uint16_t>(s.sub[0] << 8 | s.sub[1]);
        s.windowRows = static_cast<uint16_t>(s.sub[2] << 8 | s.sub[3]);
    }
    s.parse = Parse::Data;
}

void SubByte(State& s, uint8_t c) {
    if (s.subLength < sizeof s.sub) s.sub[s.subLength] = c;
    if (s.subLength < 255) ++s.subLength;
}

void Data(State& s, uint8_t c, const Sink& toDoor) {
    // CR LF is one Enter; the CR itself goes on at once. CR NUL goes on
    // whole: the door's key decoder takes it as the Enter it is.
    if (s.afterCr && c == '\n') {
        s.afterCr = false;
        return;
    }
    s.afterCr = c == '\r';
    toDoor.Put(c);
}

// The byte after IAC, in data or (having ended it) after a subnegotiation.
void Command(State& s, uint8_t c, const Sink& toDoor) {
    if (c == kIac) {
        Data(s, c, toDoor);
        s.parse = Parse::Data;
    } else if (c >= kWill) {
        s.verb = c;
        s.parse = Parse::Verb;
    } else if (c == kSb) {
        s.parse = Parse::SubOption;
    } else {
        s.parse = Parse::Data;  // NOP, GA, AYT, IP, ... and bytes that are no command: dropped
    }
}

}  // namespace

void Start(State& s, const Sink& replies) {
    const uint8_t offered[] = {kEcho, kSuppressGoAhead, kBinary};
    for (const uint8_t option : offered) {
        s.options[option].us = Side::WantYes;
        Send(replies, kWill, option);
    }
    s.options[kBinary].him = Side::WantYes;
    Send(replies, kDo, kBinary);
}

void FromClient(State& s, const uint8_t* in, int count, const Sink& toDoor, const Sink& replies) {
    for (int i = 0; i < count; ++i) {
        const uint8_t c = in[i];
        switch (s.parse) {
        case Parse::Data:
            if (c == kIac) s.parse = Parse::Iac;
            else Data(s, c, toDoor);
            break;
        case Parse::Iac: Command(s, c, toDoor); break;
        case Parse::Verb:
            Verb(s, s.verb, c, replies);
            s.parse = Parse::Data;
            break;
        case Parse::SubOption:
            s.subLength = 0;
            if (c == kIac) {  // IAC SB IAC SE: no option at all
                s.subOption = kIac;
                s.parse = Parse::SubIac;
                break;
            }
            s.subOption = c;
            s.parse = Parse::Sub;
            break;
        case Parse::Sub:
            if (c == kIac) s.parse = Parse::SubIac;
            else SubByte(s, c);
            break;
        case Parse::SubIac:
            if (c == kIac) {
                SubByte(s, c);
                s.parse = Parse::Sub;
            } else if (c == kSe) {
                EndSub(s, true);
            } else {
                // A subnegotiation cut short by another command: it ends
                // here, and the command counts.
                EndSub(s, false);
                Command(s, c, toDoor);
            }
            break;
        }
    }
}

void ToClient(const State& s, const uint8_t* in, int count, const Sink& out) {
    const bool binary = BinaryOutput(s);
    for (int i = 0; i < count; ++i) {
        const uint8_t c = in[i];
        out.Put(c);
        if (c == kIac) out.Put(c);
        else if (c == '\r' && !binary && (i + 1 == count || in[i + 1] != '\n')) out.Put(0);
    }
}

}  // namespace telnet
