#include "tools/common/images.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace records {

const std::vector<SettingInfo>& Settings() {
    using K = Kind;
    using T = Target;
    namespace c = config_offset;
    namespace h = caller_offset;
    static const std::vector<SettingInfo> table = {
        {"dropFileDir", T::Config, c::dropFileDir, K::Text, 255, "directory of HVDOOR.<node>"},
        {"captureDir", T::Config, c::captureDir, K::Text, 255, "directory of HVCAP<node>.CAP"},
        {"fossilPort", T::Config, c::fossilPort, K::Byte, 0, "serial port, 1 = the first"},
        {"modemSpeed", T::Config, c::modemSpeed, K::Int32, 0, "modem speed, 0 = no modem"},
        {"parity", T::Config, c::parity, K::Char, 0, "N, O or E"},
        {"dataBits", T::Config, c::dataBits, K::Byte, 0, "5 to 8"},
        {"stopBits", T::Config, c::stopBits, K::Byte, 0, "1 or 2"},
        {"barColor", T::Config, c::barColor, K::Byte, 0, "status bar text colour 0-15"},
        {"barBackground", T::Config, c::barBackground, K::Byte, 0, "status bar background 0-7"},
        {"barAlertColor", T::Config, c::barAlertColor, K::Byte, 0, "colour of the alerted name"},
        {"callerName", T::Caller, h::callerName, K::Text, 30, "the caller's name"},
        {"callerDetail", T::Caller, h::callerDetail, K::Text, 170, "second line of the bar"},
        {"conferenceAccess", T::Caller, h::conferenceAccess, K::Text, 11, "conference access"},
        {"securityLevel", T::Caller, h::securityLevel, K::Byte, 0, "security level 0-255"},
        {"uploadCount", T::Caller, h::uploadCount, K::Int32, 0, "number of uploads"},
        {"downloadCount", T::Caller, h::downloadCount, K::Int32, 0, "number of downloads"},
        {"uploadAmount", T::Caller, h::uploadAmount, K::Real, 0, "amount uploaded"},
        {"downloadAmount", T::Caller, h::downloadAmount, K::Real, 0, "amount downloaded"},
        {"timeAllowed", T::Caller, h::timeAllowed, K::Seconds, 0, "seconds, or minutes as 30m"},
        {"flagS", T::Caller, h::flagS, K::Flag, 0, "flag S"},
        {"flagC", T::Caller, h::flagC, K::Flag, 0, "flag C"},
        {"statusBarOn", T::Caller, h::statusBarOn, K::Flag, 0, "reserve and paint the bar"},
        {"captureOn", T::Caller, h::captureOn, K::Flag, 0, "open the capture file"},
        {"flagF", T::Caller, h::flagF, K::Flag, 0, "flag F"},
        {"nameAlert", T::Caller, h::nameAlert, K::Flag, 0, "name blinks in barAlertColor"},
        {"emulation", T::Caller, h::emulation, K::Text, 3, "ANS for ANSI, else ASC"},
        {"localSession", T::Caller, h::localSession, K::Flag, 0, "local: port untouched"},
        {"connectBaud", T::Caller, h::connectBaud, K::Int32, 0, "connection speed"},
    };
    return table;
}

const SettingInfo* FindSetting(std::string_view name) {
    for (const SettingInfo& s : Settings())
        if (strlen(s.name) == name.size() && strncasecmp(s.name, name.data(), name.size()) == 0) return &s;
    return nullptr;
}

// What is left of a longer text the field held before (the bridge's
// directory, replaced by a setting) is cleared: none of it stays behind the
// new one.
void PutText(uint8_t* record, uint16_t offset, std::string_view text) {
    const size_t n = text.size() > 255 ? 255 : text.size();
    const size_t before = record[offset];
    record[offset] = static_cast<uint8_t>(n);
    memcpy(record + offset + 1, text.data(), n);
    if (before > n) memset(record + offset + 1 + n, 0, before - n);
}

void PutInt32(uint8_t* record, uint16_t offset, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

void PutReal(uint8_t* record, uint16_t offset, double value) {
    uint64_t u;
    memcpy(&u, &value, sizeof u);
    for (int i = 0; i < 8; ++i) record[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

namespace {

bool ParseLong(std::string_view value, long long lo, long long hi, long long& out) {
    std::string s(value);
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseFlag(std::string_view value, bool& out) {
    static const char* const yes[] = {"1", "yes", "on", "true", "y"};
    static const char* const no[] = {"0", "no", "off", "false", "n"};
    std::string s(value);
    for (const char* w : yes)
        if (strcasecmp(s.c_str(), w) == 0) {
            out = true;
            return true;
        }
    for (const char* w : no)
        if (strcasecmp(s.c_str(), w) == 0) {
            out = false;
            return true;
        }
    return false;
}

// Text values may carry CP437 bytes as \xNN; "\\" is one backslash.
bool Unescape(std::string_view value, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 >= value.size()) {
            out += value[i];
        } else if (value[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (value[i + 1] == 'x' && i + 3 < value.size() && isxdigit(static_cast<unsigned char>(value[i + 2])) &&
                   isxdigit(static_cast<unsigned char>(value[i + 3]))) {
            out += static_cast<char>(strtol(std::string(value.substr(i + 2, 2)).c_str(), nullptr, 16));
            i += 3;
        } else if (value[i + 1] == 'x') {
            error = "\\x needs two hexadecimal digits";
            return false;
        } else {
            out += value[i];  // a lone backslash, as in DOS directory names
        }
    }
    return true;
}

}  // namespace

bool ApplySetting(RecordImages& images, const SettingInfo& setting, std::string_view value, std::string& error) {
    uint8_t* record = setting.target == Target::Config ? images.config : images.caller;
    long long n = 0;
    switch (setting.kind) {
    case Kind::Text: {
        std::string text;
        if (!Unescape(value, text, error)) return false;
        if (text.size() > setting.room) {
            error = "is " + std::to_string(text.size()) + " characters long; the field holds " +
                    std::to_string(setting.room);
            return false;
        }
        PutText(record, setting.offset, text);
        return true;
    }
    case Kind::Byte:
        if (!ParseLong(value, 0, 255, n)) {
            error = "must be a number from 0 to 255";
            return false;
        }
        record[setting.offset] = static_cast<uint8_t>(n);
        return true;
    case Kind::Flag: {
        // Any non-zero byte counts as true; a byte value is kept as given.
        bool on;
        if (ParseFlag(value, on)) {
            record[setting.offset] = on ? 1 : 0;
            return true;
        }
        if (!ParseLong(value, 0, 255, n)) {
            error = "must be 1 or 0 (yes/no, on/off) or a byte value";
            return false;
        }
        record[setting.offset] = static_cast<uint8_t>(n);
        return true;
    }
    case Kind::Int32:
    case Kind::Seconds: {
        std::string_view digits = value;
        long long scale = 1;
        if (setting.kind == Kind::Seconds && !digits.empty()) {
            const char unit = static_cast<char>(tolower(static_cast<unsigned char>(digits.back())));
            if (unit == 'm' || unit == 's') {
                scale = unit == 'm' ? 60 : 1;
                digits.remove_suffix(1);
            }
        }
        if (!ParseLong(digits, INT32_MIN, INT32_MAX, n) || n * scale < INT32_MIN || n * scale > INT32_MAX) {
            error = setting.kind == Kind::Seconds ? "must be a whole number of seconds, or minutes written as 30m"
                                                  : "must be a signed 32-bit whole number";
            return false;
        }
        PutInt32(record, setting.offset, static_cast<int32_t>(n * scale));
        return true;
    }
    case Kind::Real: {
        std::string s(value);
        char* end = nullptr;
        const double d = s.empty() ? 0.0 : strtod(s.c_str(), &end);
        if (s.empty() || *end != '\0') {
            error = "must be a number";
            return false;
        }
        PutReal(record, setting.offset, d);
        return true;
    }
    case Kind::Char:
        if (value.size() != 1) {
            error = "must be one character";
            return false;
        }
        record[setting.offset] = static_cast<uint8_t>(value[0]);
        return true;
    }
    return false;
}

bool ParseKeyValueText(std::string_view text, const std::string& fileName, std::vector<KeyValue>& out,
                       std::string& error) {
    const auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
        return s;
    };
    int lineNo = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++lineNo;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = fileName + " line " + std::to_string(lineNo) + ": expected key=value, found \"" +
                    std::string(line) + "\"";
            return false;
        }
        out.push_back(
            {std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))), fileName, lineNo});
    }
    return true;
}

}  // namespace records
