// The telnet layer of the relay: the shared state machine
// (platform/telnet/telnet.h) with the relay's strings as its input and
// output.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "platform/telnet/telnet.h"

namespace records {
namespace telnet {

using ::telnet::BinaryOutput;
using ::telnet::kBinary;
using ::telnet::kDo;
using ::telnet::kDont;
using ::telnet::kEcho;
using ::telnet::kIac;
using ::telnet::kSb;
using ::telnet::kSe;
using ::telnet::kSuppressGoAhead;
using ::telnet::kWill;
using ::telnet::kWindowSize;
using ::telnet::kWont;
using ::telnet::Option;
using ::telnet::Parse;
using ::telnet::Side;
using ::telnet::State;

inline ::telnet::Sink Appending(std::string& to) {
    return {[](void* s, uint8_t c) { static_cast<std::string*>(s)->push_back(static_cast<char>(c)); }, &to};
}

// The offers that open the session, appended to `replies`.
inline void Start(State& s, std::string& replies) { ::telnet::Start(s, Appending(replies)); }

// Bytes from the client: data for the door appended to `toDoor`, answers
// for the client to `replies` (platform/telnet/telnet.h).
inline void FromClient(State& s, std::string_view in, std::string& toDoor, std::string& replies) {
    ::telnet::FromClient(s, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), Appending(toDoor),
                         Appending(replies));
}

// The door's bytes for the wire, appended to `out`.
inline void ToClient(const State& s, std::string_view in, std::string& out) {
    ::telnet::ToClient(s, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), Appending(out));
}

}  // namespace telnet
}  // namespace records
