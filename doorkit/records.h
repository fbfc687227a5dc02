// The two drop-file records the BBS writes for a node: the configuration
// record CONFIG.<node> and the caller session record HVDOOR.<node>. Both are
// plain byte images; fields are read in place at fixed offsets, numbers
// little-endian, texts length-prefixed and taken at face value.
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

namespace config_offset {
constexpr uint16_t dropFileDir = 174;
constexpr uint16_t captureDir = 723;
constexpr uint16_t fossilPort = 857;
constexpr uint16_t modemSpeed = 858;
constexpr uint16_t parity = 862;
constexpr uint16_t dataBits = 863;
constexpr uint16_t stopBits = 864;
constexpr uint16_t barColor = 1546;
constexpr uint16_t barBackground = 1547;
constexpr uint16_t barAlertColor = 1548;
}  // namespace config_offset

namespace caller_offset {
constexpr uint16_t callerName = 0;
constexpr uint16_t callerDetail = 31;
constexpr uint16_t conferenceAccess = 202;
constexpr uint16_t securityLevel = 214;
constexpr uint16_t uploadCount = 227;
constexpr uint16_t downloadCount = 231;
constexpr uint16_t uploadAmount = 235;
constexpr uint16_t downloadAmount = 243;
constexpr uint16_t timeAllowed = 368;
constexpr uint16_t flagS = 754;
constexpr uint16_t flagC = 755;
constexpr uint16_t statusBarOn = 756;
constexpr uint16_t captureOn = 757;
constexpr uint16_t flagF = 758;
constexpr uint16_t nameAlert = 760;
constexpr uint16_t emulation = 761;
constexpr uint16_t localSession = 765;
constexpr uint16_t connectBaud = 1114;
}  // namespace caller_offset

// An 8-byte real as the record holds it: IEEE 754 binary64, least
// significant byte first. The door reads its bits; it does no arithmetic on
// it as a floating-point number.
struct Real8 {
    uint8_t bytes[8];
};

constexpr uint16_t kConfigRecordSize = 10000;
constexpr uint16_t kCallerRecordSize = 1453;

// Little-endian readers over a record's bytes. A text field is taken at face
// value: its length byte says how many of the following bytes belong to it,
// whatever field those bytes lie in.
template <uint16_t Size>
struct RecordBytes {
    uint8_t bytes[Size] = {};

    uint8_t Byte(uint16_t at) const { return bytes[at]; }
    bool Flag(uint16_t at) const { return bytes[at] != 0; }
    int32_t Long(uint16_t at) const {
        const uint32_t v = static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
                           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
        return static_cast<int32_t>(v);
    }
    Real8 Real(uint16_t at) const {
        Real8 r;
        for (int i = 0; i < 8; ++i) r.bytes[i] = bytes[at + i];
        return r;
    }
    PString Text(uint16_t at) const {
        PString s;
        int n = bytes[at];
        if (n > Size - 1 - at) n = Size - 1 - at;  // no field reaches that far
        s.Set(bytes + at + 1, n);
        return s;
    }
    void Clear() {
        for (uint8_t& b : bytes) b = 0;
    }
};

// CONFIG.<node>: the BBS configuration of one node.
struct ConfigRecord : RecordBytes<kConfigRecordSize> {
    PString dropFileDir() const { return Text(config_offset::dropFileDir); }
    PString captureDir() const { return Text(config_offset::captureDir); }
    uint8_t fossilPort() const { return Byte(config_offset::fossilPort); }
    int32_t modemSpeed() const { return Long(config_offset::modemSpeed); }
    uint8_t parity() const { return Byte(config_offset::parity); }
    uint8_t dataBits() const { return Byte(config_offset::dataBits); }
    uint8_t stopBits() const { return Byte(config_offset::stopBits); }
    uint8_t barColor() const { return Byte(config_offset::barColor); }
    uint8_t barBackground() const { return Byte(config_offset::barBackground); }
    uint8_t barAlertColor() const { return Byte(config_offset::barAlertColor); }
};
static_assert(sizeof(ConfigRecord) == kConfigRecordSize);

// HVDOOR.<node>: the caller on line at that node.
struct CallerRecord : RecordBytes<kCallerRecordSize> {
    PString callerName() const { return Text(caller_offset::callerName); }
    PString callerDetail() const { return Text(caller_offset::callerDetail); }
    PString conferenceAccess() const { return Text(caller_offset::conferenceAccess); }
    uint8_t securityLevel() const { return Byte(caller_offset::securityLevel); }
    int32_t uploadCount() const { return Long(caller_offset::uploadCount); }
    int32_t downloadCount() const { return Long(caller_offset::downloadCount); }
    Real8 uploadAmount() const { return Real(caller_offset::uploadAmount); }
    Real8 downloadAmount() const { return Real(caller_offset::downloadAmount); }
    int32_t timeAllowed() const { return Long(caller_offset::timeAllowed); }
    bool flagS() const { return Flag(caller_offset::flagS); }
    bool flagC() const { return Flag(caller_offset::flagC); }
    bool statusBarOn() const { return Flag(caller_offset::statusBarOn); }
    bool captureOn() const { return Flag(caller_offset::captureOn); }
    bool flagF() const { return Flag(caller_offset::flagF); }
    bool nameAlert() const { return Flag(caller_offset::nameAlert); }
    PString emulation() const { return Text(caller_offset::emulation); }
    bool localSession() const { return Flag(caller_offset::localSession); }
    int32_t connectBaud() const { return Long(caller_offset::connectBaud); }
};
static_assert(sizeof(CallerRecord) == kCallerRecordSize);
