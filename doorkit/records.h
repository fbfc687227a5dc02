// The two drop-file records the BBS writes for a node: the configuration
// record CONFIG.<node> and the caller session record HVDOOR.<node>. Both are
// plain byte images; fields are read in place at fixed offsets, numbers
// little-endian, texts length-prefixed and taken at face value.
#pragma once

#include <stdint.h>

#include "platform/pstring.h"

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

constexpr uint16_t kConfigRecordSize = 10000;
constexpr uint16_t kCallerRecordSize = 1453;
