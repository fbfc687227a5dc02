// The drop files BBSes write for a door, read from their bytes into one
// neutral form, and that form written into the door's two records. Built for
// both platforms: the caller reads the file into a buffer of its own and
// passes it in; nothing here allocates, and every result goes into storage
// the caller gives (a DOS caller keeps it in near data).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace dropfile {

enum class Format : uint8_t {
    Unknown = 0,
    DoorSys,     // DOOR.SYS, the 52-line form and the 31-line one
    SfDoors,     // SFDOORS.DAT
    CallInfo,    // CALLINFO.BBS
    TriBbs,      // TRIBBS.SYS
    DorInfo,     // DORINFOn.DEF
    ChainTxt,    // CHAIN.TXT
    Door32,      // DOOR32.SYS
    PcboardSys,  // PCBOARD.SYS (binary), with USERS.SYS beside it where there is one
    DoorFileSr,  // DOORFILE.SR
    ExitInfo,    // EXITINFO.BBS (binary)
};
// The formats in the order of that enumeration; its order is the ranking a
// directory's drop files written together are taken in (Rank).
constexpr int kFormatCount = 10;

// A text field as the file holds it, trimmed: at most kTextRoom bytes,
// cut at a character's start when the text is UTF-8.
constexpr size_t kTextRoom = 255;
struct Text {
    uint8_t size;
    char bytes[kTextRoom];
};

// What the fields say, with the launcher's defaults where a format has no
// field for a value.
struct Info {
    Format format;
    Text realName;
    Text alias;
    Text location;
    Text bbsName;   // the board's name where the format has one
    Text software;  // DOOR32.SYS line 4: the BBS software or the board's name
    Text conferences;
    uint8_t securityLevel;  // clamped to 0..255
    int64_t minutesLeft;
    bool ansi;
    bool local;
    int64_t baud;        // connection speed
    uint16_t port;       // serial port named by the file, 0 = none
    int64_t lockedRate;  // DOOR.SYS: the port's locked speed, 0 = none (or empty)
    char parity;
    uint8_t dataBits;
    uint8_t stopBits;
    uint16_t node;        // 0 = the file names none
    int8_t commType;      // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; -1 other formats
    int64_t commHandle;   // DOOR32.SYS line 2: the port or socket descriptor, negative for none
    bool hasTransfers;    // the file gives the caller's uploads and downloads
    int64_t uploadCount;  // whole numbers, 0 or more
    int64_t downloadCount;
    int64_t uploadKb;
    int64_t downloadKb;
};

// Where a refusal's message goes: "NAME line N (what): ..." or "NAME: ...",
// NUL-terminated, cut to the room.
struct Message {
    char* text;
    size_t room;
};

// The format a file name stands for, in any case (the name without its
// directory); Unknown for any other name. A DORINFOn.DEF whose n is a digit
// 1-9 names node n in nodeFromName, else nodeFromName is 0.
Format FormatFromName(const char* name, size_t size, int& nodeFromName);
// The name as a BBS writes it: "DOOR.SYS", "DORINFOn.DEF", ...
const char* FormatName(Format format);
// door32, doorsys, dorinfo, chain, pcboard, callinfo, sfdoors, doorfile,
// tribbs, exitinfo: the names the bridge's --format takes.
Format FormatFromOption(const char* option, size_t size);
// The names FormatFromName knows, for a sysop: "DOOR.SYS, DOOR32.SYS, ...".
const char* KnownNames();

// Where a directory holds several drop files written together, the one to
// take: the lower rank carries more of what the status bar shows (see
// the README's table). 1 for DOOR.SYS up to kFormatCount.
int Rank(Format format);

// Reads a drop file's bytes. `name` is used in messages. On a refusal,
// returns false with the reason in `message`; `info` then holds the fields
// read before the fault (the caller's name for a log line, DOOR32.SYS's comm
// handle to tell a caller on a socket), the rest cleared.
bool Parse(Format format, const char* bytes, size_t size, const char* name, Info& info, const Message& message);

// Adds what a PCBOARD.SYS lacks from the USERS.SYS written beside it: the
// caller's city, security level and file counts.
bool ParseUsersSys(const char* bytes, size_t size, const char* name, Info& info, const Message& message);

struct RecordSettings {
    const char* dir;  // the node's directory: dropFileDir and captureDir
    size_t dirSize;
    bool statusBar;
    uint8_t barText;
    uint8_t barBack;
    uint8_t barAlert;
    // The serial port the file names becomes fossilPort and modemSpeed only
    // when the door will have a device for it; otherwise the caller is on
    // the door's standard input and output, and the records say no port and
    // no modem.
    bool portMapped;
};

// Writes the mapped fields into the two records (kConfigRecordSize and
// kCallerRecordSize bytes, doorkit/records.h); every other byte is left as
// it is.
void BuildRecords(const Info& info, const RecordSettings& settings, uint8_t* config, uint8_t* caller);

// The 8-byte real (IEEE 754 binary64, least significant byte first) nearest
// a whole number 0 or more.
void RealFromWhole(uint64_t value, uint8_t out[8]);

}  // namespace dropfile
