// The two record images the tool writes, and the named settings that fill
// them. Offsets and sizes come from doorkit/records.h; every byte no setting
// touches stays zero.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "doorkit/records.h"

namespace records {

struct RecordImages {
    uint8_t config[kConfigRecordSize] = {};
    uint8_t caller[kCallerRecordSize] = {};
};

enum class Target : uint8_t { Config, Caller };

enum class Kind : uint8_t {
    Text,     // length byte + bytes, at most `room` bytes
    Byte,     // 0..255
    Flag,     // boolean byte: 0 or 1
    Int32,    // signed 32-bit, little-endian
    Seconds,  // Int32 in seconds; "30m" gives 1800
    Real,     // IEEE 754 double, little-endian
    Char,     // exactly one character
};

struct SettingInfo {
    const char* name;
    Target target;
    uint16_t offset;
    Kind kind;
    uint8_t room;  // Text only
    const char* help;
};

// Every setting, in record order.
const std::vector<SettingInfo>& Settings();
// Case-insensitive lookup; nullptr when unknown.
const SettingInfo* FindSetting(std::string_view name);

// Stores value into its field; on failure returns false with a message
// (without the setting's name) in error.
bool ApplySetting(RecordImages& images, const SettingInfo& setting, std::string_view value, std::string& error);

// Field writers shared by the drop-file bridge.
void PutText(uint8_t* record, uint16_t offset, std::string_view text);  // no room check
void PutInt32(uint8_t* record, uint16_t offset, int32_t value);
void PutReal(uint8_t* record, uint16_t offset, double value);

// "key=value" lines: blank lines and lines starting with '#' are skipped;
// blanks around the key and the value are dropped. Returns false with a
// message naming the line when a line has no '='.
struct KeyValue {
    std::string key;
    std::string value;
    std::string source;  // file name; empty for a command-line setting
    int line = 0;
};
bool ParseKeyValueText(std::string_view text, const std::string& fileName, std::vector<KeyValue>& out,
                       std::string& error);

}  // namespace records
