// APPLYBRG: the drop file a DOS BBS wrote for a node in, the door's two
// records for that node out, as the Linux bridge writes them for the same
// file (applydoor-records bridge). Every refusal is one line on the screen
// (the standard error handle) and an exit code a batch file tests with
// IF ERRORLEVEL.
//
//   APPLYBRG [options] DROPFILE DIR [NODE]
#include "doorkit/records.h"
#include "dropfile/dropfile.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/intr.h"
#include "platform/runtime/process.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/startup.h"

namespace {

// The exit codes, the Linux bridge's.
constexpr uint8_t kExitWritten = 0;
constexpr uint8_t kExitBadInput = 1;  // the drop file: missing, unreadable or refused
constexpr uint8_t kExitUsage = 2;     // the command line
constexpr uint8_t kExitNotWritten = 3;

constexpr uint16_t kCarry = 0x0001;
// The largest drop file read; the formats' real files are a few hundred
// bytes to a few kilobytes.
constexpr uint16_t kMaxDropFile = 8192;
// The door cuts file names to 79 characters and will not open a cut name.
constexpr int kMaxName = 79;
// Drop files a directory may hold that are looked at (more are passed over).
constexpr int kMaxCandidates = 24;

struct Candidate {
    char name[13];
    int rank;
    int node;          // a DORINFOn.DEF's n, else 0
    uint32_t seconds;  // the file's time, in seconds since 1980
};

// The find-first data area (int 21h 4Eh/4Fh), as DOS lays it out.
struct __attribute__((packed)) FindData {
    uint8_t reserved[21];
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];
    uint8_t pad[85];
};
static_assert(sizeof(FindData) == 128);

// The command line.
struct BridgeRequest {
    uint16_t node = 0;  // 0: the drop file's
    bool formatGiven = false;
    dropfile::Format format = dropfile::Format::Unknown;
    bool statusBar = true;
    uint8_t barText = 15, barBack = 1, barAlert = 12;
    // Which COM ports have a FOSSIL driver behind them (bit n-1 for port n);
    // without --ports every port the drop file names is the caller's line.
    bool portsGiven = false;
    uint32_t ports = 0;
};
BridgeRequest bridgeRequest;

// The buffers: all zero at the start, so they take no room in the file.
struct BridgeBuffers {
    PString tail;      // the command tail
    PString dropFile;  // the drop file (or its directory, until one is chosen)
    PString dir;       // DIR as given
    Candidate candidates[kMaxCandidates] = {};
    int candidateCount = 0;
    int candidatesSeen = 0;
    FindData find = {};

    char bytes[kMaxDropFile + 1] = {};
    char message[400] = {};
    dropfile::Info info = {};
    uint8_t config[kConfigRecordSize] = {};
    uint8_t caller[kCallerRecordSize] = {};
    char dirText[128] = {};
};
BridgeBuffers bridgeBuffers;

// --- The screen -------------------------------------------------------------

void Put(const uint8_t* text, int n) {
    uint16_t done = 0;
    DosWrite(2, text, static_cast<uint16_t>(n), done);
}
void Put(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    Put(reinterpret_cast<const uint8_t*>(text), n);
}
void Put(const PString& text) { Put(text.Data(), text.Length()); }
void PutNumber(uint32_t n) {
    char digits[11];
    int i = 10;
    digits[i] = '\0';
    do {
        digits[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    Put(digits + i);
}
void StartLine() {
    Put(ProgramName());
    Put(": ");
}
void EndLine() { Put("\r\n"); }

[[noreturn]] void Refuse(uint8_t code, const char* message) {
    StartLine();
    Put(message);
    EndLine();
    Halt(code);
}

[[noreturn]] void UsageError(const PString& what, const char* why) {
    StartLine();
    Put(what);
    Put(": ");
    Put(why);
    Put(" (see APPLYBRG /?)");
    EndLine();
    Halt(kExitUsage);
}

[[noreturn]] void NeedsPositional() {
    StartLine();
    Put("needs DROPFILE DIR [NODE] (see APPLYBRG /?)");
    EndLine();
    Halt(kExitUsage);
}

const char* DosErrorText(uint16_t error) {
    switch (error) {
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosNoHandle: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosWriteProtected: return "the disk is write-protected";
    case kDosDriveNotReady: return "the drive is not ready";
    case kDosDiskWriteError: return "the disk is full";
    default: return "DOS error";
    }
}

// "what NAME: why (DOS error N)".
[[noreturn]] void RefuseFile(uint8_t code, const char* what, const PString& name, uint16_t error) {
    StartLine();
    Put(what);
    Put(name);
    Put(": ");
    Put(DosErrorText(error));
    Put(" (DOS error ");
    PutNumber(error);
    Put(")");
    EndLine();
    Halt(code);
}

// `text` word by word after what the line already holds (`column`
// characters), each word on the line if it fits in 79 columns (one left
// for the period after the last), else on the next.
void PutWords(const char* text, int column) {
    for (const char* at = text; *at != '\0';) {
        while (*at == ' ') ++at;
        int n = 0;
        while (at[n] != '\0' && at[n] != ' ') ++n;
        if (n == 0) break;
        if (column + 1 + n > 78) {
            EndLine();
            column = 0;
        } else {
            Put(" ");
            ++column;
        }
        Put(reinterpret_cast<const uint8_t*>(at), n);
        column += n;
        at += n;
    }
}

void Help() {
    Put("Usage: APPLYBRG [options] DROPFILE DIR [NODE]\r\n"
        "Reads the drop file the BBS wrote for the node and writes CONFIG.NODE and\r\n"
        "HVDOOR.NODE into DIR (made when missing), which becomes the records'\r\n"
        "dropFileDir and captureDir: set SYSTEM to DIR for APPLYDOR. NODE defaults to\r\n"
        "the drop file's node. A directory as DROPFILE stands for the drop file in it:\r\n"
        "the newest, and among files written within 2 s of it the one that carries the\r\n"
        "most. Drop files:");
    PutWords(dropfile::KnownNames(), 17);
    Put(".\r\n"
        "  --format NAME        the drop file's format, whatever its name: door32,\r\n"
        "                       doorsys, dorinfo, chain, pcboard, callinfo, sfdoors,\r\n"
        "                       doorfile, tribbs or exitinfo\r\n"
        "  --no-status-bar      statusBarOn=0 (the bar is on by default)\r\n"
        "  --bar-color N, --bar-background N, --bar-alert-color N\r\n"
        "                       status bar colours (default 15, 1, 12)\r\n"
        "  --ports N[,N...]     the COM ports with a FOSSIL driver (default: every\r\n"
        "                       port); for a port the file names that is not one of\r\n"
        "                       them the records say no port and no modem. --ports\r\n"
        "                       none: no port\r\n"
        "Exit codes: 0 written, 1 the drop file is missing or refused, 2 the command\r\n"
        "line is wrong, 3 the records could not be written.\r\n");
}

// --- The command line -------------------------------------------------------

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// The next word of the command tail from `at` (1-based) on, blanks between.
bool NextWord(int& at, PString& word) {
    const PString& t = bridgeBuffers.tail;
    word.Clear();
    while (at <= t.Length() && IsBlank(t.At(at))) ++at;
    if (at > t.Length()) return false;
    while (at <= t.Length() && !IsBlank(t.At(at))) word.AddChar(t.At(at++));
    return true;
}

bool ParseNumber(const PString& text, uint32_t max, uint32_t& out) {
    if (text.Empty() || text.Length() > 3) return false;
    uint32_t v = 0;
    for (int i = 1; i <= text.Length(); ++i) {
        const uint8_t c = text.At(i);
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

char Lower(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool IsOption(const PString& word, const char* name) {
    int i = 0;
    for (; name[i] != '\0'; ++i)
        if (i >= word.Length() || Lower(word.At(i + 1)) != name[i]) return false;
    return i == word.Length();
}

void ParsePorts(const PString& option, const PString& list) {
    bridgeRequest.portsGiven = true;
    bridgeRequest.ports = 0;
    if (IsOption(list, "none")) return;
    PString item;
    for (int i = 1; i <= list.Length() + 1; ++i) {
        const uint8_t c = i <= list.Length() ? list.At(i) : ',';
        if (c != ',') {
            item.AddChar(c);
            continue;
        }
        uint32_t port = 0;
        if (!ParseNumber(item, 32, port) || port == 0) UsageError(option, "needs port numbers from 1 to 32, or none");
        bridgeRequest.ports |= uint32_t{1} << (port - 1);
        item.Clear();
    }
}

void ParseCommandLine() {
    DosCommandTail(bridgeBuffers.tail);
    PString word, value;
    PString positional[3];
    int count = 0;
    int at = 1;
    while (NextWord(at, word)) {
        if (IsOption(word, "/?") || IsOption(word, "--help")) {
            Help();
            Halt(kExitWritten);
        }
        if (IsOption(word, "--no-status-bar")) {
            bridgeRequest.statusBar = false;
            continue;
        }
        const bool format = IsOption(word, "--format");
        const bool ports = IsOption(word, "--ports");
        uint8_t* colour = IsOption(word, "--bar-color")         ? &bridgeRequest.barText
                          : IsOption(word, "--bar-background")  ? &bridgeRequest.barBack
                          : IsOption(word, "--bar-alert-color") ? &bridgeRequest.barAlert
                                                                : nullptr;
        if (format || ports || colour != nullptr) {
            if (!NextWord(at, value)) UsageError(word, "needs a value");
            if (format) {
                bridgeRequest.format = dropfile::FormatFromOption(reinterpret_cast<const char*>(value.Data()),
                                                                  static_cast<size_t>(value.Length()));
                if (bridgeRequest.format == dropfile::Format::Unknown)
                    UsageError(word,
                               "must be door32, doorsys, dorinfo, chain, pcboard, callinfo, sfdoors, doorfile, "
                               "tribbs or exitinfo");
                bridgeRequest.formatGiven = true;
            } else if (ports) {
                ParsePorts(word, value);
            } else {
                uint32_t n = 0;
                if (!ParseNumber(value, 255, n)) UsageError(word, "needs a colour number from 0 to 255");
                *colour = static_cast<uint8_t>(n);
            }
            continue;
        }
        if (word.Length() > 1 && (word.At(1) == '-' || word.At(1) == '/')) UsageError(word, "unknown option");
        if (count == 3) NeedsPositional();
        positional[count++].Set(word);
    }
    if (count < 2) NeedsPositional();
    bridgeBuffers.dropFile.Set(positional[0]);
    bridgeBuffers.dir.Set(positional[1]);
    if (count == 3) {
        uint32_t node = 0;
        if (!ParseNumber(positional[2], 255, node) || node == 0) {
            PString what("NODE ");
            what.Add(positional[2]);
            UsageError(what, "must be a number from 1 to 255");
        }
        bridgeRequest.node = static_cast<uint16_t>(node);
    }
}

// --- Names ------------------------------------------------------------------

bool EndsInSeparator(const PString& path) {
    if (path.Empty()) return false;
    const uint8_t c = path.At(path.Length());
    return c == '\\' || c == '/' || c == ':';
}

// The name's last part (after its directory).
int BaseStart(const PString& path) {
    int start = path.Length();
    while (start > 0 && path.At(start) != '\\' && path.At(start) != '/' && path.At(start) != ':') --start;
    return start + 1;
}

void Join(const PString& dir, const char* name, PString& out) {
    out.Set(dir);
    if (!out.Empty() && !EndsInSeparator(out)) out.AddChar('\\');
    out.Add(name);
}

// A directory named by the path: a drive's or directory's name ending in a
// separator, or a name whose attributes say so.
bool IsDirectory(const PString& path) {
    if (EndsInSeparator(path)) return true;
    uint16_t attributes = 0;
    return DosGetAttributes(path, attributes) == kDosOk && (attributes & kAttrDirectory) != 0;
}

// The name with its drive and the whole path from the root (int 21h 60h),
// as the door will look for it whatever its current directory.
bool FullName(const PString& path, PString& out) {
    static char in[128];
    const int n = path.Length() < 127 ? path.Length() : 127;
    for (int i = 0; i < n; ++i) in[i] = static_cast<char>(path.At(i + 1) == '/' ? '\\' : path.At(i + 1));
    in[n] = '\0';
    Registers r;
    r.ax = 0x6000;
    const FarPtr from = FarAddress(in);
    const FarPtr to = FarAddress(bridgeBuffers.dirText);
    r.ds = from.segment;
    r.si = from.offset;
    r.es = to.segment;
    r.di = to.offset;
    Intr(0x21, r);
    if ((r.flags & kCarry) != 0) return false;
    out.Clear();
    for (int i = 0; i < 127 && bridgeBuffers.dirText[i] != '\0'; ++i)
        out.AddChar(static_cast<uint8_t>(bridgeBuffers.dirText[i]));
    // The root keeps its backslash; any other directory loses a trailing one.
    if (out.Length() > 3 && out.At(out.Length()) == '\\') out.Cut(out.Length() - 1);
    return true;
}

// --- Finding the drop file in a directory -----------------------------------

// A FAT date and time as seconds since 1980 (the two-second steps the
// time has).
uint32_t SecondsOf(uint16_t date, uint16_t time) {
    static const uint16_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const uint32_t year = date >> 9;  // since 1980
    uint32_t month = (date >> 5) & 15;
    if (month < 1 || month > 12) month = 1;
    const uint32_t day = date & 31;
    uint32_t days = year * 365 + (year + 3) / 4 + kDaysBefore[month - 1] + (day > 0 ? day - 1 : 0);
    if (month > 2 && year % 4 == 0) ++days;  // 1980 to 2107: every fourth year a leap year but 2100
    if (year > 120 || (year == 120 && month > 2)) --days;
    return days * 86400 + uint32_t{time} / 2048 * 3600 + uint32_t{time} / 32 % 64 * 60 + uint32_t{time} % 32 * 2;
}

bool FindCall(uint16_t ax, const PString* pattern) {
    static char name[128];
    Registers r;
    r.ax = 0x1A00;  // the find data goes into bridgeBuffers.find
    FarPtr data = FarAddress(&bridgeBuffers.find);
    r.ds = data.segment;
    r.dx = data.offset;
    Intr(0x21, r);
    r = Registers();
    r.ax = ax;
    r.cx = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
    if (pattern != nullptr) {
        const int n = pattern->Length() < 127 ? pattern->Length() : 127;
        for (int i = 0; i < n; ++i) name[i] = static_cast<char>(pattern->At(i + 1));
        name[n] = '\0';
        const FarPtr p = FarAddress(name);
        r.ds = p.segment;
        r.dx = p.offset;
    }
    Intr(0x21, r);
    return (r.flags & kCarry) == 0;
}

uint16_t ReadWhole(const PString& name, uint16_t& size);

// A DOOR32.SYS with comm type 2 names the caller's socket: of the files
// written together it comes first, the one by which the door reaches the
// caller.
bool NamesSocket(const PString& dir, const char* name) {
    PString path;
    Join(dir, name, path);
    uint16_t size = 0;
    if (ReadWhole(path, size) != kDosOk || size > kMaxDropFile) return false;
    const dropfile::Message message{bridgeBuffers.message, sizeof bridgeBuffers.message};
    return dropfile::Parse(dropfile::Format::Door32, bridgeBuffers.bytes, size, name, bridgeBuffers.info, message) &&
           bridgeBuffers.info.commType == 2;
}

// Whether a goes before b: files written within 2 s of the newest first,
// among them the one that carries the most; then the newer, then the name.
bool Before(const Candidate& a, const Candidate& b, uint32_t newest) {
    const bool togetherA = newest - a.seconds <= 2, togetherB = newest - b.seconds <= 2;
    if (togetherA != togetherB) return togetherA;
    if (togetherA && a.rank != b.rank) return a.rank < b.rank;
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    if (a.rank != b.rank) return a.rank < b.rank;
    for (int i = 0; i < 13; ++i) {
        if (a.name[i] != b.name[i]) return static_cast<uint8_t>(a.name[i]) < static_cast<uint8_t>(b.name[i]);
        if (a.name[i] == '\0') break;
    }
    return false;
}

// DROPFILE named a directory: it stands for the drop file in it. The choice
// is said on the screen when there was more than one.
void FindDropFile() {
    PString pattern;
    const PString dir(bridgeBuffers.dropFile);
    Join(dir, "*.*", pattern);
    bool more = FindCall(0x4E00, &pattern);
    while (more) {
        const FindData& f = bridgeBuffers.find;
        int size = 0;
        while (size < 12 && f.name[size] != '\0') ++size;
        int nodeFromName = 0;
        const dropfile::Format format = dropfile::FormatFromName(f.name, static_cast<size_t>(size), nodeFromName);
        if (format != dropfile::Format::Unknown && (f.attributes & kAttrDirectory) == 0) {
            ++bridgeBuffers.candidatesSeen;
            if (bridgeBuffers.candidateCount < kMaxCandidates) {
                Candidate& c = bridgeBuffers.candidates[bridgeBuffers.candidateCount++];
                for (int i = 0; i < 13; ++i) c.name[i] = i < size ? f.name[i] : '\0';
                c.rank = format == dropfile::Format::Door32 && NamesSocket(dir, c.name) ? 0 : dropfile::Rank(format);
                c.seconds = SecondsOf(f.date, f.time);
                c.node = nodeFromName;
            }
        }
        more = FindCall(0x4F00, nullptr);
    }
    // Given the node and that node's own DORINFOn.DEF, those of other nodes
    // are left out: a BBS whose nodes share a directory writes one for each.
    // (Many BBSes write DORINFO1.DEF whatever the node: it is left out only
    // beside the node's own.)
    const int node = bridgeRequest.node;
    bool ownDorInfo = false;
    for (int i = 0; i < bridgeBuffers.candidateCount; ++i)
        ownDorInfo |= node != 0 && bridgeBuffers.candidates[i].node == node;
    if (ownDorInfo) {
        int kept = 0;
        for (int i = 0; i < bridgeBuffers.candidateCount; ++i) {
            const Candidate& c = bridgeBuffers.candidates[i];
            if (c.node != 0 && c.node != node) continue;
            bridgeBuffers.candidates[kept++] = c;
        }
        bridgeBuffers.candidatesSeen -= bridgeBuffers.candidateCount - kept;
        bridgeBuffers.candidateCount = kept;
    }
    const int n = bridgeBuffers.candidateCount;
    if (n == 0) {
        StartLine();
        Put(bridgeBuffers.dropFile);
        Put(": holds no drop file (");
        Put(dropfile::KnownNames());
        Put(", in any case)");
        EndLine();
        Halt(kExitBadInput);
    }
    uint32_t newest = 0;
    for (int i = 0; i < n; ++i)
        if (bridgeBuffers.candidates[i].seconds > newest) newest = bridgeBuffers.candidates[i].seconds;
    for (int i = 1; i < n; ++i) {  // insertion sort: a handful of names
        const Candidate c = bridgeBuffers.candidates[i];
        int j = i;
        for (; j > 0 && Before(c, bridgeBuffers.candidates[j - 1], newest); --j)
            bridgeBuffers.candidates[j] = bridgeBuffers.candidates[j - 1];
        bridgeBuffers.candidates[j] = c;
    }
    Join(dir, bridgeBuffers.candidates[0].name, bridgeBuffers.dropFile);
    if (n > 1) {
        int together = 0;
        for (int i = 0; i < n; ++i) together += newest - bridgeBuffers.candidates[i].seconds <= 2 ? 1 : 0;
        StartLine();
        Put("took ");
        Put(bridgeBuffers.dropFile);
        if (together > 1) {
            Put(bridgeBuffers.candidates[0].rank == 0 ? ", which names the caller's socket, of the "
                                                      : ", which carries the most, of the ");
            if (together < n) {
                PutNumber(static_cast<uint32_t>(together));
                Put(" of ");
            }
        } else {
            Put(", the newest of ");
        }
        PutNumber(static_cast<uint32_t>(bridgeBuffers.candidatesSeen));
        Put(" drop files in ");
        Put(dir);
        Put(together == n ? ", written within 2 s" : together > 1 ? " written within 2 s of the newest" : "");
        Put(" (also ");
        for (int i = 1; i < n; ++i) {
            if (i > 1) Put(", ");
            Put(bridgeBuffers.candidates[i].name);
        }
        Put(")");
        EndLine();
    }
}

// --- Reading ----------------------------------------------------------------

// The file's bytes into bridgeBuffers.bytes; 0, or the DOS error. A file longer
// than the buffer is refused.
uint16_t ReadWhole(const PString& name, uint16_t& size) {
    DosHandle handle = 0;
    uint16_t error = DosOpen(name, kOpenRead | kShareDenyNone, handle);
    if (error != kDosOk) return error;
    size = 0;
    while (error == kDosOk && size <= kMaxDropFile) {
        uint16_t done = 0;
        error = DosRead(handle, bridgeBuffers.bytes + size, static_cast<uint16_t>(kMaxDropFile + 1 - size), done);
        if (done == 0) break;
        size = static_cast<uint16_t>(size + done);
    }
    DosClose(handle);
    return error;
}

bool SameName(const char* name, int size, const char* upper) {
    int i = 0;
    for (; upper[i] != '\0'; ++i)
        if (i >= size || (name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]) != upper[i]) return false;
    return i == size;
}

// Why a name is no drop file's: the files a BBS writes beside one are named.
const char* NotADropFile(const char* name, int size) {
    if (SameName(name, size, "USERS.SYS")) return "USERS.SYS goes with PCBOARD.SYS: give the PCBOARD.SYS";
    if (SameName(name, size, "XTRN.DAT"))
        return "XTRN.DAT is Synchronet's own format, which the bridge does not read: choose another drop file type "
               "for the door (DOOR32.SYS or DOOR.SYS)";
    return "cannot tell the drop file's format from its name; use --format";
}

void ReadDropFile() {
    if (IsDirectory(bridgeBuffers.dropFile)) FindDropFile();
    const int base = BaseStart(bridgeBuffers.dropFile);
    const char* name = reinterpret_cast<const char*>(bridgeBuffers.dropFile.Data()) + base - 1;
    int nodeFromName = 0;
    const dropfile::Format byName =
        dropfile::FormatFromName(name, static_cast<size_t>(bridgeBuffers.dropFile.Length() - base + 1), nodeFromName);
    uint16_t size = 0;
    const uint16_t error = ReadWhole(bridgeBuffers.dropFile, size);
    if (error != kDosOk) RefuseFile(kExitBadInput, "cannot read ", bridgeBuffers.dropFile, error);
    if (!bridgeRequest.formatGiven) {
        if (byName == dropfile::Format::Unknown) {
            StartLine();
            Put(bridgeBuffers.dropFile);
            Put(": ");
            Put(NotADropFile(name, bridgeBuffers.dropFile.Length() - base + 1));
            EndLine();
            Halt(kExitBadInput);
        }
        bridgeRequest.format = byName;
    }
    if (size > kMaxDropFile) {
        StartLine();
        Put(bridgeBuffers.dropFile);
        Put(": longer than ");
        PutNumber(kMaxDropFile);
        Put(" bytes: not a drop file");
        EndLine();
        Halt(kExitBadInput);
    }
    // The name in messages, NUL-ended.
    static char shown[256];
    for (int i = 0; i < bridgeBuffers.dropFile.Length(); ++i)
        shown[i] = static_cast<char>(bridgeBuffers.dropFile.At(i + 1));
    shown[bridgeBuffers.dropFile.Length()] = '\0';
    const dropfile::Message message{bridgeBuffers.message, sizeof bridgeBuffers.message};
    if (!dropfile::Parse(bridgeRequest.format, bridgeBuffers.bytes, size, shown, bridgeBuffers.info, message))
        Refuse(kExitBadInput, bridgeBuffers.message);

    // PCBOARD.SYS leaves the caller's city, level and counts to USERS.SYS.
    if (bridgeRequest.format == dropfile::Format::PcboardSys) {
        PString users(bridgeBuffers.dropFile);
        users.Cut(base - 1);
        users.Add("USERS.SYS");
        const uint16_t usersError = ReadWhole(users, size);
        if (usersError == kDosOk) {
            for (int i = 0; i < users.Length(); ++i) shown[i] = static_cast<char>(users.At(i + 1));
            shown[users.Length()] = '\0';
            if (size > kMaxDropFile ||
                !dropfile::ParseUsersSys(bridgeBuffers.bytes, size, shown, bridgeBuffers.info, message))
                Refuse(kExitBadInput, size > kMaxDropFile ? "USERS.SYS: too long" : bridgeBuffers.message);
        } else if (usersError != kDosFileNotFound) {
            RefuseFile(kExitBadInput, "cannot read ", users, usersError);
        }
    }
    if (bridgeRequest.node == 0) {
        const int fileNode = bridgeBuffers.info.node != 0 ? bridgeBuffers.info.node : nodeFromName;
        if (fileNode < 1 || fileNode > 255) {
            StartLine();
            Put(bridgeBuffers.dropFile);
            Put(": names no node from 1 to 255; give NODE");
            EndLine();
            Halt(kExitBadInput);
        }
        bridgeRequest.node = static_cast<uint16_t>(fileNode);
    }
}

// --- Writing ----------------------------------------------------------------

// DIR as the door will find it, made when it is missing.
void SettleDirectory(PString& dir) {
    if (!FullName(bridgeBuffers.dir, dir)) RefuseFile(kExitNotWritten, "", bridgeBuffers.dir, kDosPathNotFound);
    if (IsDirectory(dir)) return;
    uint16_t attributes = 0;
    if (DosGetAttributes(dir, attributes) == kDosOk) {
        StartLine();
        Put(dir);
        Put(": not a directory");
        EndLine();
        Halt(kExitNotWritten);
    }
    static char name[128];
    for (int i = 0; i < dir.Length(); ++i) name[i] = static_cast<char>(dir.At(i + 1));
    name[dir.Length()] = '\0';
    Registers r;
    r.ax = 0x3900;
    const FarPtr p = FarAddress(name);
    r.ds = p.segment;
    r.dx = p.offset;
    Intr(0x21, r);
    if ((r.flags & kCarry) != 0) RefuseFile(kExitNotWritten, "cannot make the directory ", dir, r.ax);
}

int Digits(uint16_t n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

void FitsDoor(const char* setting, const PString& dir, int suffix) {
    if (dir.Length() + suffix <= kMaxName) return;
    StartLine();
    Put(setting);
    Put(" ");
    Put(dir);
    Put(": ");
    PutNumber(static_cast<uint32_t>(dir.Length()));
    Put(" characters long; with node ");
    PutNumber(bridgeRequest.node);
    Put(" the door can use at most ");
    PutNumber(static_cast<uint32_t>(kMaxName - suffix));
    Put(" (choose a shorter directory)");
    EndLine();
    Halt(kExitNotWritten);
}

void WriteRecord(const PString& dir, const char* prefix, const uint8_t* bytes, uint16_t size) {
    char name[16];
    int n = 0;
    for (; prefix[n] != '\0'; ++n) name[n] = prefix[n];
    uint16_t node = bridgeRequest.node;
    const int digits = Digits(node);
    for (int i = digits - 1; i >= 0; --i, node /= 10) name[n + i] = static_cast<char>('0' + node % 10);
    name[n + digits] = '\0';
    PString path;
    Join(dir, name, path);
    DosHandle handle = 0;
    uint16_t error = DosCreate(path, 0, handle);
    if (error != kDosOk) RefuseFile(kExitNotWritten, "cannot write ", path, error);
    uint16_t done = 0;
    error = DosWrite(handle, bytes, size, done);
    if (error == kDosOk && done != size) error = kDosDiskWriteError;
    const uint16_t closed = DosClose(handle);
    if (error == kDosOk) error = closed;
    if (error != kDosOk) RefuseFile(kExitNotWritten, "cannot write ", path, error);
}

void WriteRecords() {
    PString dir;
    SettleDirectory(dir);
    const int port = bridgeBuffers.info.port;
    const bool mapped =
        !bridgeRequest.portsGiven || (port >= 1 && port <= 32 && (bridgeRequest.ports >> (port - 1) & 1) != 0);
    const dropfile::RecordSettings settings{reinterpret_cast<const char*>(dir.Data()),
                                            static_cast<size_t>(dir.Length()),
                                            bridgeRequest.statusBar,
                                            bridgeRequest.barText,
                                            bridgeRequest.barBack,
                                            bridgeRequest.barAlert,
                                            mapped};
    dropfile::BuildRecords(bridgeBuffers.info, settings, bridgeBuffers.config, bridgeBuffers.caller);
    const int digits = Digits(bridgeRequest.node);
    FitsDoor("dropFileDir", dir, 8 + digits);  // "\HVDOOR.<node>"
    if (bridgeBuffers.caller[caller_offset::captureOn] != 0) FitsDoor("captureDir", dir, 10 + digits);
    WriteRecord(dir, "HVDOOR.", bridgeBuffers.caller, kCallerRecordSize);
    WriteRecord(dir, "CONFIG.", bridgeBuffers.config, kConfigRecordSize);
}

}  // namespace

extern "C" int main(int argc, char** argv, char** envp) {
    SetProgramName("APPLYBRG");
    RuntimeStartup(argc, argv, envp);
    ParseCommandLine();
    ReadDropFile();
    WriteRecords();
    Halt(kExitWritten);
}
