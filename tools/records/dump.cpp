// dump: every field of a node's two records by name, with its value as the
// door reads it: the caller record named and opened by the door kit, where
// the configuration record's dropFileDir says, texts at face value, amounts
// and minutes as the status bar shows them.
#include "tools/records/dump.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <iterator>
#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/records.h"
#include "doorkit/statusbar.h"
#include "tools/common/cli.h"
#include "tools/common/images.h"
#include "tools/records/applys_reader.h"

namespace records {
namespace {

std::string FromPString(const PString& text) {
    return std::string(reinterpret_cast<const char*>(text.Data()), static_cast<size_t>(text.Length()));
}

// Reads the first `size` bytes of `path` into `bytes`; refuses a shorter
// file (the door reads that many), takes a longer one.
bool ReadRecord(const std::string& path, uint8_t* bytes, size_t size) {
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr) {
        Complain("cannot read " + path + ": " + strerror(errno));
        return false;
    }
    const size_t got = fread(bytes, 1, size, in);
    fclose(in);
    if (got < size) {
        Complain(path + ": " + std::to_string(got) + " bytes long; the door reads " + std::to_string(size) +
                 " bytes from it");
        return false;
    }
    return true;
}

template <uint16_t Size>
std::string Value(const RecordBytes<Size>& record, const SettingInfo& s) {
    switch (s.kind) {
    case Kind::Text: return "\"" + Cp437ToUtf8(FromPString(record.Text(s.offset))) + "\"";
    case Kind::Byte: return std::to_string(record.Byte(s.offset));
    case Kind::Flag: {
        const uint8_t b = record.Byte(s.offset);
        return b == 0 ? "off" : b == 1 ? "on" : "on (byte " + std::to_string(b) + ")";
    }
    case Kind::Int32: return std::to_string(record.Long(s.offset));
    case Kind::Seconds: {
        const int32_t seconds = record.Long(s.offset);
        return std::to_string(seconds) + " s (the bar's Left: " + std::to_string(BarMinutes(seconds, false)) + ")";
    }
    case Kind::Real: return FromPString(AmountText(record.Real(s.offset)));
    case Kind::Char: {
        const uint8_t b = record.Byte(s.offset);
        return "'" + Cp437ToUtf8(std::string(1, static_cast<char>(b))) + "' (byte " + std::to_string(b) + ")";
    }
    }
    return "";
}

template <uint16_t Size>
void PrintFields(const char* title, const std::string& path, const RecordBytes<Size>& record, Target target) {
    printf("%s (%s)\n", title, path.c_str());
    for (const SettingInfo& s : Settings())
        if (s.target == target) printf("  %-17s +%-5u %s\n", s.name, s.offset, Value(record, s).c_str());
}

}  // namespace

int Dump(int argc, char** argv) {
    if (argc != 2) return UsageError("dump: needs DIR and NODE");
    int node;
    if (!ParseNode(argv[1], node))
        return UsageError("NODE " + std::string(argv[1]) + ": must be a number from 1 to 255");
    const std::string nodeText = std::to_string(node);
    const std::string configPath = std::string(argv[0]) + "/CONFIG." + nodeText;
    ConfigRecord config;
    if (!ReadRecord(configPath, config.bytes, sizeof config.bytes)) return kExitBadInput;
    // The caller record's name as the door makes it (dropFileDir, a
    // backslash, HVDOOR.<node>), opened by the door kit with its DOS name
    // rules.
    const PString callerName = CallerRecordName(config.dropFileDir(), Cat(nodeText.c_str()));
    const std::string callerText = Cp437ToUtf8(FromPString(callerName));
    CallerRecord caller;
    uint16_t got = 0;
    if (const uint16_t err = ReadRecordFile(callerName, caller.bytes, sizeof caller.bytes, got); err != 0) {
        Complain("cannot read the caller record " + callerText + ": DOS error " + std::to_string(err));
        return kExitBadInput;
    }
    if (got < sizeof caller.bytes) {
        Complain(callerText + ": " + std::to_string(got) + " bytes long; the door reads " +
                 std::to_string(sizeof caller.bytes) + " bytes from it");
        return kExitBadInput;
    }
    PrintFields("CONFIG", configPath, config, Target::Config);
    PrintFields("HVDOOR", callerText, caller, Target::Caller);
    return 0;
}

}  // namespace records
