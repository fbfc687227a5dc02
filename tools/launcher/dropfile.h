// Standard drop files as Linux BBSes write them, read into one neutral form,
// and that form mapped onto the door's two records.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "tools/common/images.h"

namespace records {

enum class DropFormat : uint8_t { Door32, DoorSys, DorInfo };

struct DropInfo {
    std::string realName;
    std::string alias;
    std::string location;
    std::string bbsName;   // the board's name where the format has one
    std::string software;  // DOOR32.SYS line 4: the BBS software or the board's name
    std::string conferences;
    int securityLevel = 0;  // clamped to 0..255
    int64_t minutesLeft = 0;
    bool ansi = false;
    bool local = false;
    int64_t baud = 0;        // connection speed
    int port = 0;            // serial port named by the file, 0 = none
    int64_t lockedRate = 0;  // DOOR.SYS: the port's locked speed, 0 = none (or empty)
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    int node = 0;             // 0 = the file names none
    int commType = -1;        // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; -1 other formats
    int64_t commHandle = -1;  // DOOR32.SYS line 2: the port or socket descriptor, negative for none
    bool hasTransfers = false;
    int64_t uploadCount = 0, downloadCount = 0;
    double uploadKb = 0, downloadKb = 0;
};

// From the file name, in any case: DOOR32.SYS, DOOR.SYS, DORINFOn.DEF (the
// digit n, when 1-9, is a node number).
bool FormatFromName(std::string_view path, DropFormat& format, int& nodeFromName);
bool ParseFormatName(std::string_view name, DropFormat& format);  // door32, doorsys, dorinfo

// Parses the file's text. `name` is used in messages, which name the line.
bool ParseDropFile(std::string_view text, DropFormat format, const std::string& name, DropInfo& info,
                   std::string& error);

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
