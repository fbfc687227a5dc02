// The drop files BBSes write, read by the shared reader (dropfile/) into one
// neutral form, and that form mapped onto the door's two records: the
// hosted side of it, with the file's texts as strings.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "dropfile/dropfile.h"
#include "tools/common/images.h"

namespace records {

using DropFormat = dropfile::Format;

struct DropInfo {
    std::string realName;
    std::string alias;
    std::string location;
    std::string bbsName;    // the board's name where the format has one
    std::string software;   // DOOR32.SYS line 4: the BBS software or the board's name
    int securityLevel = 0;  // clamped to 0..255
    int64_t minutesLeft = 0;
    bool local = false;
    int port = 0;             // serial port named by the file, 0 = none
    int node = 0;             // 0 = the file names none
    int commType = -1;        // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; -1 other formats
    int64_t commHandle = -1;  // DOOR32.SYS line 2: the port or socket descriptor, negative for none
    dropfile::Info fields;    // everything the reader took, for the records
};

// From the file name, in any case: DOOR.SYS, DOOR32.SYS, DORINFOn.DEF (the
// digit n, when 1-9, is a node number), CHAIN.TXT, PCBOARD.SYS, ...
bool FormatFromName(std::string_view path, DropFormat& format, int& nodeFromName);
bool ParseFormatName(std::string_view name, DropFormat& format);  // door32, doorsys, dorinfo, chain, ...

// Parses the file's bytes. `name` is used in messages, which name the line;
// on a refusal `info` keeps the fields read before the fault.
bool ParseDropFile(std::string_view text, DropFormat format, const std::string& name, DropInfo& info,
                   std::string& error);
// Adds a PCBOARD.SYS's USERS.SYS to what the PCBOARD.SYS gave.
bool AddUsersSys(std::string_view bytes, const std::string& name, DropInfo& info, std::string& error);

struct BarColours {
    uint8_t text = 15;   // white
    uint8_t back = 1;    // on blue
    uint8_t alert = 12;  // light red, blinking
};

// Fills the records for a caller whose records lie in `dir` (which becomes
// dropFileDir and captureDir). A serial port the file names becomes
// fossilPort and modemSpeed only when `portMapped` says the door will have
// a device for it; otherwise the caller is on the door's standard input and
// output, and the records say no port and no modem.
void MapDropInfo(const DropInfo& info, const std::string& dir, bool statusBar, const BarColours& colours,
                 bool portMapped, RecordImages& images);

}  // namespace records
