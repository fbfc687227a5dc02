#include "tools/launcher/dropfile.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "tools/launcher/cp437.h"

namespace records {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Lines end in LF or CR LF; trailing blanks go. A DOS end-of-file mark
// (Ctrl-Z) ends the text.
std::vector<std::string> SplitLines(std::string_view text) {
    const size_t eof = text.find('\x1A');
    if (eof != std::string_view::npos) text = text.substr(0, eof);
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

class Reader {
public:
    Reader(std::string_view text, const std::string& name, std::string& error)
        : lines_(SplitLines(text)), name_(name), error_(error) {}

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Has(int n) const { return n <= Count(); }

    // Line n (1-based) as text; a missing line is an error.
    bool Text(int n, const char* what, std::string& out) {
        if (!Has(n)) {
            error_ = name_ + " line " + std::to_string(n) + " (" + what + ") is missing: the file has " +
                     std::to_string(Count()) + (Count() == 1 ? " line" : " lines");
            return false;
        }
        out = lines_[n - 1];
        return true;
    }

    bool Number(int n, const char* what, int64_t lo, int64_t& out) {
        std::string text;
        if (!Text(n, what, text)) return false;
        return ParseNumber(n, what, Trim(text), lo, out);
    }

    // A figure that only feeds the status bar's totals: empty reads as 0, a
    // fraction ("12.5") is rounded to the nearest whole number, halves up.
    bool Tally(int n, const char* what, int64_t& out) {
        std::string text;
        if (!Text(n, what, text)) return false;
        const std::string_view t = Trim(text);
        const size_t point = t.find('.');
        const std::string_view whole = t.substr(0, point);
        const std::string_view fraction = point == std::string_view::npos ? "" : t.substr(point + 1);
        bool ok = t.empty() || whole.size() + fraction.size() > 0;
        for (char c : whole) ok = ok && isdigit(static_cast<unsigned char>(c)) != 0;
        for (char c : fraction) ok = ok && isdigit(static_cast<unsigned char>(c)) != 0;
        int64_t v = 0;
        ok = ok && (whole.empty() || ParseNumber(n, what, whole, 0, v));
        const bool up = !fraction.empty() && fraction[0] >= '5';
        if (!ok || (up && v == INT64_MAX)) return Bad(n, what, t, "a number, 0 or more");
        out = v + (up ? 1 : 0);
        return true;
    }

    bool ParseNumber(int n, const char* what, std::string_view text, int64_t lo, int64_t& out) {
        std::string s(text);
        bool ok = !s.empty() && (isdigit(static_cast<unsigned char>(s[0])) || (s[0] == '-' && s.size() > 1));
        char* end = nullptr;
        errno = 0;
        const long long v = ok ? strtoll(s.c_str(), &end, 10) : 0;
        ok = ok && errno == 0 && *end == '\0' && v >= lo;
        if (!ok) {
            return Bad(n, what, text, lo < 0 ? "a whole number" : "a whole number, 0 or more");
        }
        out = v;
        return true;
    }

    bool Bad(int n, const char* what, std::string_view text, const std::string& expected) {
        // A line of junk is quoted only so far: the message stays one readable line.
        constexpr size_t kQuoted = 60;
        const std::string shown =
            text.size() > kQuoted ? std::string(text.substr(0, kQuoted)) + "..." : std::string(text);
        error_ = name_ + " line " + std::to_string(n) + " (" + what + "): \"" + shown + "\" is not " + expected;
        return false;
    }

private:
    std::vector<std::string> lines_;
    const std::string& name_;
    std::string& error_;
};

int ClampByte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

// "COM1:", "com2", "COM0:" (local).
bool ParsePort(Reader& r, int n, const std::string& text, int& port) {
    std::string_view s = Trim(text);
    if (!s.empty() && s.back() == ':') s.remove_suffix(1);
    if (s.size() >= 4 && strncasecmp(s.data(), "COM", 3) == 0) {
        const std::string digits(s.substr(3));
        bool allDigits = true;
        for (char c : digits) allDigits &= isdigit(static_cast<unsigned char>(c)) != 0;
        if (allDigits && digits.size() <= 3) {
            const long v = strtol(digits.c_str(), nullptr, 10);
            if (v <= 255) {
                port = static_cast<int>(v);
                return true;
            }
        }
    }
    return r.Bad(n, "serial port", text, "a port such as COM1: (COM0: for a local session)");
}

bool IsWwiv(std::string_view software) {
    software = Trim(software);
    return software.size() >= 4 && strncasecmp(software.data(), "WWIV", 4) == 0 &&
           (software.size() == 4 || software[4] == ' ');
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool ParseDoor32(Reader& r, DropInfo& d) {
    int64_t comm, v;
    if (!r.Number(1, "comm type", 0, comm)) return false;
    if (comm > 2) {
        std::string t;
        r.Text(1, "comm type", t);
        return r.Bad(1, "comm type", t, "0 (local), 1 (serial) or 2 (telnet)");
    }
    d.local = comm == 0;
    d.commType = static_cast<int>(comm);
    // A negative handle is none: a BBS running the door on its standard
    // streams writes -1.
    if (!r.Number(2, "comm handle", INT64_MIN, d.commHandle)) return false;
    if (!r.Number(3, "baud rate", 0, d.baud)) return false;
    if (!r.Text(4, "BBS software", d.software)) return false;
    if (!r.Number(5, "user number", 0, v)) return false;
    if (!r.Text(6, "real name", d.realName)) return false;
    if (!r.Text(7, "alias", d.alias)) return false;
    if (!r.Number(8, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(9, "minutes left", INT64_MIN, d.minutesLeft)) return false;
    // WWIV 5 writes the seconds left on line 9; whole minutes left are what
    // the door gets.
    if (IsWwiv(d.software)) d.minutesLeft /= 60;
    int64_t emulation;
    if (!r.Number(10, "emulation", 0, emulation)) return false;
    d.ansi = emulation == 1 || emulation == 3 || emulation == 4;  // ANSI, RIP, Max Graphics
    int64_t node;
    if (!r.Number(11, "node number", 0, node)) return false;
    d.node = static_cast<int>(node > 1000 ? 1000 : node);
    return true;
}

bool ParseDoorSys(Reader& r, DropInfo& d) {
    std::string t;
    int64_t v;
    if (!r.Text(1, "serial port", t) || !ParsePort(r, 1, t, d.port)) return false;
    d.local = d.port == 0;
    if (!r.Number(2, "baud rate", 0, d.baud)) return false;
    if (!r.Number(3, "data bits", 0, v)) return false;
    if (v != 7 && v != 8) {
        r.Text(3, "data bits", t);
        return r.Bad(3, "data bits", t, "7 or 8");
    }
    d.dataBits = static_cast<int>(v);
    d.parity = v == 7 ? 'E' : 'N';
    if (!r.Number(4, "node number", 0, v)) return false;
    d.node = static_cast<int>(v > 1000 ? 1000 : v);
    // An empty locked rate means the port's speed is not locked.
    if (!r.Text(5, "locked port rate", t)) return false;
    if (!Trim(t).empty() && !r.Number(5, "locked port rate", 0, d.lockedRate)) return false;
    if (!r.Text(10, "caller's name", d.realName)) return false;
    if (!r.Text(11, "calling from", d.location)) return false;
    if (!r.Number(15, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(19, "minutes left", INT64_MIN, d.minutesLeft)) return false;
    if (!r.Text(20, "graphics mode", t)) return false;
    const std::string_view g = Trim(t);
    if (strncasecmp(std::string(g).c_str(), "GR", 3) == 0) {
        d.ansi = true;
    } else if (strncasecmp(std::string(g).c_str(), "NG", 3) != 0 && strncasecmp(std::string(g).c_str(), "7E", 3) != 0) {
        return r.Bad(20, "graphics mode", t, "GR, NG or 7E");
    }
    // The rest of the 52-line form is used where the file has it.
    if (r.Has(23)) r.Text(23, "conferences", d.conferences);
    if (r.Has(28) && !r.Tally(28, "uploads", d.uploadCount)) return false;
    if (r.Has(29) && !r.Tally(29, "downloads", d.downloadCount)) return false;
    if (r.Has(36)) r.Text(36, "alias", d.alias);
    int64_t kb;
    if (r.Has(48)) {
        if (!r.Tally(48, "kilobytes uploaded", kb)) return false;
        d.uploadKb = static_cast<double>(kb);
    }
    if (r.Has(49)) {
        if (!r.Tally(49, "kilobytes downloaded", kb)) return false;
        d.downloadKb = static_cast<double>(kb);
    }
    d.hasTransfers = r.Has(28);
    return true;
}

bool ParseDorInfo(Reader& r, DropInfo& d) {
    std::string t, first, last;
    int64_t v;
    if (!r.Text(1, "BBS name", d.bbsName)) return false;
    if (!r.Text(2, "sysop's first name", t) || !r.Text(3, "sysop's last name", t)) return false;
    if (!r.Text(4, "serial port", t) || !ParsePort(r, 4, t, d.port)) return false;
    d.local = d.port == 0;
    // "2400 BAUD,N,8,1"; the line settings may be left off.
    if (!r.Text(5, "baud rate", t)) return false;
    {
        const std::string_view line = Trim(t);
        const size_t comma = line.find(',');
        std::string_view speed = Trim(line.substr(0, comma));
        if (speed.size() >= 4 && strncasecmp(speed.data() + speed.size() - 4, "BAUD", 4) == 0)
            speed = Trim(speed.substr(0, speed.size() - 4));
        if (!r.ParseNumber(5, "baud rate", speed, 0, d.baud)) return false;
        if (comma != std::string_view::npos) {
            const std::string_view rest = line.substr(comma + 1);
            // exactly "P,D,S"
            const bool ok = rest.size() == 5 && rest[1] == ',' && rest[3] == ',' &&
                            strchr("NOEnoe", rest[0]) != nullptr && rest[2] >= '5' && rest[2] <= '8' &&
                            (rest[4] == '1' || rest[4] == '2');
            if (!ok) return r.Bad(5, "baud rate", t, "a speed such as \"2400 BAUD,N,8,1\"");
            d.parity = static_cast<char>(toupper(static_cast<unsigned char>(rest[0])));
            d.dataBits = rest[2] - '0';
            d.stopBits = rest[4] - '0';
        }
    }
    if (!r.Text(6, "networked", t)) return false;
    if (!r.Text(7, "caller's first name", first) || !r.Text(8, "caller's last name", last)) return false;
    // Some BBSes write the alias as both names: it is one name then.
    d.realName = SameName(first, last) ? std::string(Trim(first))
                                       : std::string(Trim(std::string(Trim(first)) + " " + std::string(Trim(last))));
    if (!r.Text(9, "calling from", d.location)) return false;
    if (!r.Number(10, "graphics", 0, v)) return false;
    d.ansi = v != 0;  // 1 ANSI, 2 ANSI with Avatar
    if (!r.Number(11, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(12, "minutes left", INT64_MIN, d.minutesLeft)) return false;
    return true;
}

}  // namespace

bool ParseFormatName(std::string_view name, DropFormat& format) {
    const std::string n(name);
    if (strcasecmp(n.c_str(), "door32") == 0) format = DropFormat::Door32;
    else if (strcasecmp(n.c_str(), "doorsys") == 0) format = DropFormat::DoorSys;
    else if (strcasecmp(n.c_str(), "dorinfo") == 0) format = DropFormat::DorInfo;
    else return false;
    return true;
}

bool FormatFromName(std::string_view path, DropFormat& format, int& nodeFromName) {
    const size_t slash = path.rfind('/');
    const std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
    nodeFromName = 0;
    if (strcasecmp(base.c_str(), "door32.sys") == 0) {
        format = DropFormat::Door32;
    } else if (strcasecmp(base.c_str(), "door.sys") == 0) {
        format = DropFormat::DoorSys;
    } else if (base.size() == 12 && strncasecmp(base.c_str(), "dorinfo", 7) == 0 &&
               strcasecmp(base.c_str() + 8, ".def") == 0 && isalnum(static_cast<unsigned char>(base[7]))) {
        format = DropFormat::DorInfo;
        if (base[7] >= '1' && base[7] <= '9') nodeFromName = base[7] - '0';
    } else {
        return false;
    }
    return true;
}

bool ParseDropFile(std::string_view text, DropFormat format, const std::string& name, DropInfo& info,
                   std::string& error) {
    Reader r(text, name, error);
    info = DropInfo();
    switch (format) {
    case DropFormat::Door32: return ParseDoor32(r, info);
    case DropFormat::DoorSys: return ParseDoorSys(r, info);
    case DropFormat::DorInfo: return ParseDorInfo(r, info);
    }
    return false;
}

void MapDropInfo(const DropInfo& d, const std::string& dir, bool statusBar, const BarColours& colours, bool portMapped,
                 RecordImages& images) {
    namespace c = config_offset;
    namespace h = caller_offset;
    uint8_t* cfg = images.config;
    uint8_t* who = images.caller;

    PutText(cfg, c::dropFileDir, dir);
    PutText(cfg, c::captureDir, dir);
    const bool serialLine = d.port != 0 && portMapped;
    cfg[c::fossilPort] = static_cast<uint8_t>(serialLine ? d.port : 0);
    const int64_t speed = !serialLine ? 0 : d.lockedRate > 0 ? d.lockedRate : d.baud;
    PutInt32(cfg, c::modemSpeed, static_cast<int32_t>(speed > INT32_MAX ? INT32_MAX : speed));
    cfg[c::parity] = static_cast<uint8_t>(d.parity);
    cfg[c::dataBits] = static_cast<uint8_t>(d.dataBits);
    cfg[c::stopBits] = static_cast<uint8_t>(d.stopBits);
    cfg[c::barColor] = colours.text;
    cfg[c::barBackground] = colours.back;
    cfg[c::barAlertColor] = colours.alert;

    std::string name = ToCp437(std::string(Trim(d.alias)));
    if (name.empty()) name = ToCp437(std::string(Trim(d.realName)));
    if (name.size() > 30) name.resize(30);
    PutText(who, h::callerName, name);
    // The second row is about the caller: where they call from, else their
    // real name when the first row shows their alias, else the board.
    std::string detail = ToCp437(std::string(Trim(d.location)));
    if (detail.empty() && !Trim(d.alias).empty() && !SameName(d.alias, d.realName))
        detail = ToCp437(std::string(Trim(d.realName)));
    if (detail.empty()) detail = ToCp437(std::string(Trim(d.bbsName)));
    if (detail.size() > 170) detail.resize(170);
    PutText(who, h::callerDetail, detail);
    std::string conferences = ToCp437(std::string(Trim(d.conferences)));
    if (conferences.size() > 11) conferences.resize(11);
    PutText(who, h::conferenceAccess, conferences);
    who[h::securityLevel] = static_cast<uint8_t>(d.securityLevel);

    const auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
    };
    PutInt32(who, h::uploadCount, clamp32(d.uploadCount));
    PutInt32(who, h::downloadCount, clamp32(d.downloadCount));
    PutReal(who, h::uploadAmount, d.uploadKb);
    PutReal(who, h::downloadAmount, d.downloadKb);
    const int64_t limit = INT64_MAX / 60;
    const int64_t minutes = d.minutesLeft > limit ? limit : d.minutesLeft < -limit ? -limit : d.minutesLeft;
    PutInt32(who, h::timeAllowed, clamp32(minutes * 60));
    who[h::statusBarOn] = statusBar ? 1 : 0;
    PutText(who, h::emulation, d.ansi ? "ANS" : "ASC");
    who[h::localSession] = d.local ? 1 : 0;
    PutInt32(who, h::connectBaud, clamp32(d.baud));
}

}  // namespace records
