#include "dropfile/dropfile.h"

#include "doorkit/records.h"
#include "platform/cp437/cp437.h"

namespace dropfile {
namespace {

constexpr int64_t kInt64Max = 9223372036854775807LL;
constexpr int64_t kInt64Min = -kInt64Max - 1;
constexpr int32_t kInt32Max = 2147483647L;
constexpr int32_t kInt32Min = -kInt32Max - 1;

struct View {
    const char* p;
    size_t n;
};

View Of(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return {s, n};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

View Trim(View v) {
    while (v.n > 0 && IsBlank(v.p[0])) ++v.p, --v.n;
    while (v.n > 0 && IsBlank(v.p[v.n - 1])) --v.n;
    return v;
}

View Sub(View v, size_t from, size_t count) {
    if (from > v.n) from = v.n;
    if (count > v.n - from) count = v.n - from;
    return {v.p + from, count};
}

// `lower` is lower case.
bool Is(View v, const char* lower) {
    size_t i = 0;
    for (; lower[i] != '\0'; ++i)
        if (i >= v.n || Lower(v.p[i]) != lower[i]) return false;
    return i == v.n;
}

bool StartsWith(View v, const char* lower) {
    for (size_t i = 0; lower[i] != '\0'; ++i)
        if (i >= v.n || Lower(v.p[i]) != lower[i]) return false;
    return true;
}

bool SameName(View a, View b) {
    a = Trim(a);
    b = Trim(b);
    if (a.n != b.n) return false;
    for (size_t i = 0; i < a.n; ++i)
        if (Lower(a.p[i]) != Lower(b.p[i])) return false;
    return true;
}

View Find(View v, char c) {  // from the first c on; empty when there is none
    for (size_t i = 0; i < v.n; ++i)
        if (v.p[i] == c) return {v.p + i, v.n - i};
    return {v.p + v.n, 0};
}

// A message written into the caller's room, always NUL-terminated.
class Writer {
public:
    explicit Writer(const Message& m) : m_(m) {
        if (m_.room > 0) m_.text[0] = '\0';
    }
    Writer& operator<<(View v) {
        for (size_t i = 0; i < v.n; ++i) Put(v.p[i]);
        return *this;
    }
    Writer& operator<<(const char* s) { return *this << Of(s); }
    Writer& operator<<(uint64_t v) {
        char digits[20];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0) Put(digits[--k]);
        return *this;
    }

private:
    void Put(char c) {
        if (n_ + 1 >= m_.room) return;
        m_.text[n_++] = c;
        m_.text[n_] = '\0';
    }
    Message m_;
    size_t n_ = 0;
};

// [-]digits, within 64 bits.
bool WholeNumber(View s, int64_t& out) {
    if (s.n == 0) return false;
    size_t i = 0;
    const bool negative = s.p[0] == '-';
    if (negative) {
        if (s.n == 1) return false;
        i = 1;
    }
    const uint64_t limit = negative ? static_cast<uint64_t>(kInt64Max) + 1 : static_cast<uint64_t>(kInt64Max);
    uint64_t v = 0;
    for (; i < s.n; ++i) {
        if (!IsDigit(s.p[i])) return false;
        const uint64_t d = static_cast<uint64_t>(s.p[i] - '0');
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    if (!negative) out = static_cast<int64_t>(v);
    else out = v == static_cast<uint64_t>(kInt64Max) + 1 ? kInt64Min : -static_cast<int64_t>(v);
    return true;
}

void CopyText(View v, Text& t) {
    v = Trim(v);
    size_t n = v.n;
    if (n > kTextRoom) {
        // Cut before a UTF-8 character's continuation bytes, not inside it.
        n = kTextRoom;
        for (int back = 0; back < 3 && n > 0 && (static_cast<uint8_t>(v.p[n]) & 0xC0) == 0x80; ++back) --n;
    }
    for (size_t i = 0; i < n; ++i) t.bytes[i] = v.p[i];
    t.size = static_cast<uint8_t>(n);
}

View Of(const Text& t) { return {t.bytes, t.size}; }

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
uint16_t ClampNode(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 1000 ? 1000 : v); }

// A text file's lines: they end in LF or CR LF, trailing blanks go, and a
// DOS end-of-file mark (Ctrl-Z) ends the text.
class Lines {
public:
    Lines(const char* bytes, size_t size) : p_(bytes), n_(size) {
        for (size_t i = 0; i < n_; ++i)
            if (p_[i] == '\x1A') {
                n_ = i;
                break;
            }
        size_t start = 0;
        for (size_t i = 0; i < n_; ++i)
            if (p_[i] == '\n') ++count_, start = i + 1;
        if (start < n_) ++count_;
    }
    size_t Count() const { return count_; }

    // Line k (1-based, k <= Count()).
    View Line(size_t k) {
        if (k < at_) at_ = 1, atStart_ = 0;
        while (at_ < k) {
            while (p_[atStart_] != '\n') ++atStart_;
            ++atStart_;
            ++at_;
        }
        size_t end = atStart_;
        while (end < n_ && p_[end] != '\n') ++end;
        View line{p_ + atStart_, end - atStart_};
        while (line.n > 0 && (line.p[line.n - 1] == '\r' || IsBlank(line.p[line.n - 1]))) --line.n;
        return line;
    }

private:
    const char* p_;
    size_t n_;
    size_t count_ = 0;
    size_t at_ = 1, atStart_ = 0;
};

// Reads a text format's lines, refusing with a message that names the line.
class Reader {
public:
    Reader(const char* bytes, size_t size, const char* name, const Message& m)
        : lines_(bytes, size), name_(name), m_(m) {}

    bool Has(int n) { return static_cast<size_t>(n) <= lines_.Count(); }

    // Line n as text; a missing line is refused.
    bool Text(int n, const char* what, View& out) {
        if (!Has(n)) {
            const size_t count = lines_.Count();
            Writer(m_) << name_ << " line " << static_cast<uint64_t>(n) << " (" << what << ") is missing: the file has "
                       << static_cast<uint64_t>(count) << (count == 1 ? " line" : " lines");
            return false;
        }
        out = lines_.Line(static_cast<size_t>(n));
        return true;
    }
    bool Text(int n, const char* what, dropfile::Text& out) {
        View v;
        if (!Text(n, what, v)) return false;
        CopyText(v, out);
        return true;
    }
    // A line the format has, used only where the file has it.
    void TextIfAny(int n, dropfile::Text& out) {
        if (Has(n)) CopyText(lines_.Line(static_cast<size_t>(n)), out);
    }

    bool Number(int n, const char* what, int64_t lo, int64_t& out) {
        View text;
        if (!Text(n, what, text)) return false;
        return ParseNumber(n, what, Trim(text), lo, out);
    }

    // A figure that only feeds the status bar's totals: empty reads as 0, a
    // fraction ("12.5") is rounded to the nearest whole number, halves up.
    bool Tally(int n, const char* what, int64_t& out) {
        View text;
        if (!Text(n, what, text)) return false;
        return TallyOf(n, what, Trim(text), out);
    }
    bool TallyOf(int n, const char* what, View t, int64_t& out) {
        const View fromPoint = Find(t, '.');
        const View whole{t.p, t.n - fromPoint.n};
        const View fraction = Sub(fromPoint, 1, fromPoint.n);
        bool ok = t.n == 0 || whole.n + fraction.n > 0;
        for (size_t i = 0; i < whole.n; ++i) ok = ok && IsDigit(whole.p[i]);
        for (size_t i = 0; i < fraction.n; ++i) ok = ok && IsDigit(fraction.p[i]);
        int64_t v = 0;
        ok = ok && (whole.n == 0 || WholeNumber(whole, v));
        const bool up = fraction.n > 0 && fraction.p[0] >= '5';
        if (!ok || (up && v == kInt64Max)) return Bad(n, what, t, "a number, 0 or more");
        out = v + (up ? 1 : 0);
        return true;
    }

    bool ParseNumber(int n, const char* what, View text, int64_t lo, int64_t& out) {
        int64_t v = 0;
        if (!WholeNumber(text, v) || v < lo)
            return Bad(n, what, text, lo < 0 ? "a whole number" : "a whole number, 0 or more");
        out = v;
        return true;
    }

    // Y/N, TRUE/FALSE and the like: `yes` or `no` (lower case), in any case.
    bool Choice(int n, const char* what, const char* yes, const char* no, const char* expected, bool& out) {
        View text;
        if (!Text(n, what, text)) return false;
        const View t = Trim(text);
        if (Is(t, yes)) out = true;
        else if (Is(t, no)) out = false;
        else return Bad(n, what, text, expected);
        return true;
    }

    bool Bad(int n, const char* what, View text, const char* expected) {
        // A line of junk is quoted only so far: the message stays one readable line.
        constexpr size_t kQuoted = 60;
        Writer w(m_);
        w << name_ << " line " << static_cast<uint64_t>(n) << " (" << what << "): \"" << Sub(text, 0, kQuoted)
          << (text.n > kQuoted ? "..." : "") << "\" is not " << expected;
        return false;
    }

private:
    Lines lines_;
    const char* name_;
    Message m_;
};

// "COM1:", "com2", "COM0:" (local).
bool ParsePort(Reader& r, int n, View text, uint16_t& port) {
    View s = Trim(text);
    if (s.n > 0 && s.p[s.n - 1] == ':') --s.n;
    if (s.n >= 4 && s.n <= 6 && StartsWith(s, "com")) {
        int64_t v = 0;
        const View digits = Sub(s, 3, s.n);
        bool allDigits = true;
        for (size_t i = 0; i < digits.n; ++i) allDigits = allDigits && IsDigit(digits.p[i]);
        if (allDigits && WholeNumber(digits, v) && v <= 255) {
            port = static_cast<uint16_t>(v);
            return true;
        }
    }
    return r.Bad(n, "serial port", text, "a port such as COM1: (COM0: for a local session)");
}

// A port as a number ("1", 0 for none) or as COMn.
bool ParsePortNumber(Reader& r, int n, uint16_t& port) {
    View text;
    if (!r.Text(n, "serial port", text)) return false;
    const View t = Trim(text);
    if (StartsWith(t, "com")) return ParsePort(r, n, text, port);
    int64_t v = 0;
    if (!WholeNumber(t, v) || v < 0 || v > 255) return r.Bad(n, "serial port", text, "a port number from 0 to 255");
    port = static_cast<uint16_t>(v);
    return true;
}

bool IsWwiv(View software) {
    software = Trim(software);
    return StartsWith(software, "wwiv") && (software.n == 4 || software.p[4] == ' ');
}

bool ParseDoor32(Reader& r, Info& d) {
    int64_t comm = 0, v = 0;
    if (!r.Number(1, "comm type", 0, comm)) return false;
    if (comm > 2) {
        View t;
        r.Text(1, "comm type", t);
        return r.Bad(1, "comm type", t, "0 (local), 1 (serial) or 2 (telnet)");
    }
    d.local = comm == 0;
    d.commType = static_cast<int8_t>(comm);
    // A negative handle is none: a BBS running the door on its standard
    // streams writes -1.
    if (!r.Number(2, "comm handle", kInt64Min, d.commHandle)) return false;
    if (!r.Number(3, "baud rate", 0, d.baud)) return false;
    if (!r.Text(4, "BBS software", d.software)) return false;
    if (!r.Number(5, "user number", 0, v)) return false;
    if (!r.Text(6, "real name", d.realName)) return false;
    if (!r.Text(7, "alias", d.alias)) return false;
    if (!r.Number(8, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(9, "minutes left", kInt64Min, d.minutesLeft)) return false;
    // WWIV 5 writes the seconds left on line 9; whole minutes left are what
    // the door gets.
    if (IsWwiv(Of(d.software))) d.minutesLeft /= 60;
    int64_t emulation = 0;
    if (!r.Number(10, "emulation", 0, emulation)) return false;
    d.ansi = emulation == 1 || emulation == 3 || emulation == 4;  // ANSI, RIP, Max Graphics
    int64_t node = 0;
    if (!r.Number(11, "node number", 0, node)) return false;
    d.node = ClampNode(node);
    return true;
}

bool ParseDoorSys(Reader& r, Info& d) {
    View t;
    int64_t v = 0;
    if (!r.Text(1, "serial port", t) || !ParsePort(r, 1, t, d.port)) return false;
    d.local = d.port == 0;
    if (!r.Number(2, "baud rate", 0, d.baud)) return false;
    if (!r.Number(3, "data bits", 0, v)) return false;
    if (v != 7 && v != 8) {
        r.Text(3, "data bits", t);
        return r.Bad(3, "data bits", t, "7 or 8");
    }
    d.dataBits = static_cast<uint8_t>(v);
    d.parity = v == 7 ? 'E' : 'N';
    if (!r.Number(4, "node number", 0, v)) return false;
    d.node = ClampNode(v);
    // An empty locked rate means the port's speed is not locked.
    if (!r.Text(5, "locked port rate", t)) return false;
    if (Trim(t).n > 0 && !r.Number(5, "locked port rate", 0, d.lockedRate)) return false;
    if (!r.Text(10, "caller's name", d.realName)) return false;
    if (!r.Text(11, "calling from", d.location)) return false;
    if (!r.Number(15, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(19, "minutes left", kInt64Min, d.minutesLeft)) return false;
    if (!r.Text(20, "graphics mode", t)) return false;
    const View g = Trim(t);
    if (Is(g, "gr")) d.ansi = true;
    else if (!Is(g, "ng") && !Is(g, "7e")) return r.Bad(20, "graphics mode", t, "GR, NG or 7E");
    // The rest of the 52-line form is used where the file has it.
    r.TextIfAny(23, d.conferences);
    if (r.Has(28) && !r.Tally(28, "uploads", d.uploadCount)) return false;
    if (r.Has(29) && !r.Tally(29, "downloads", d.downloadCount)) return false;
    r.TextIfAny(36, d.alias);
    if (r.Has(48) && !r.Tally(48, "kilobytes uploaded", d.uploadKb)) return false;
    if (r.Has(49) && !r.Tally(49, "kilobytes downloaded", d.downloadKb)) return false;
    d.hasTransfers = r.Has(28);
    return true;
}

bool ParseDorInfo(Reader& r, Info& d) {
    View t, first, last;
    int64_t v = 0;
    if (!r.Text(1, "BBS name", d.bbsName)) return false;
    if (!r.Text(2, "sysop's first name", t) || !r.Text(3, "sysop's last name", t)) return false;
    if (!r.Text(4, "serial port", t) || !ParsePort(r, 4, t, d.port)) return false;
    d.local = d.port == 0;
    // "2400 BAUD,N,8,1"; the line settings may be left off.
    if (!r.Text(5, "baud rate", t)) return false;
    {
        const View line = Trim(t);
        const View fromComma = Find(line, ',');
        View speed = Trim({line.p, line.n - fromComma.n});
        if (speed.n >= 4 && Is(Sub(speed, speed.n - 4, 4), "baud")) speed = Trim(Sub(speed, 0, speed.n - 4));
        if (!r.ParseNumber(5, "baud rate", speed, 0, d.baud)) return false;
        if (fromComma.n > 0) {
            const View rest = Sub(fromComma, 1, fromComma.n);
            // exactly "P,D,S"
            const char p = rest.n == 5 ? rest.p[0] : 0;
            const bool ok = rest.n == 5 && rest.p[1] == ',' && rest.p[3] == ',' &&
                            (Lower(p) == 'n' || Lower(p) == 'o' || Lower(p) == 'e') && rest.p[2] >= '5' &&
                            rest.p[2] <= '8' && (rest.p[4] == '1' || rest.p[4] == '2');
            if (!ok) return r.Bad(5, "baud rate", t, "a speed such as \"2400 BAUD,N,8,1\"");
            d.parity = static_cast<char>(Lower(p) - 'a' + 'A');
            d.dataBits = static_cast<uint8_t>(rest.p[2] - '0');
            d.stopBits = static_cast<uint8_t>(rest.p[4] - '0');
        }
    }
    if (!r.Text(6, "networked", t)) return false;
    if (!r.Text(7, "caller's first name", first) || !r.Text(8, "caller's last name", last)) return false;
    // Some BBSes write the alias as both names: it is one name then.
    first = Trim(first);
    last = Trim(last);
    if (SameName(first, last) || last.n == 0) {
        CopyText(first, d.realName);
    } else if (first.n == 0) {
        CopyText(last, d.realName);
    } else {
        // "first last", cut to the room
        Text& name = d.realName;
        CopyText(first, name);
        if (name.size < kTextRoom) name.bytes[name.size++] = ' ';
        for (size_t i = 0; i < last.n && name.size < kTextRoom; ++i) name.bytes[name.size++] = last.p[i];
    }
    if (!r.Text(9, "calling from", d.location)) return false;
    if (!r.Number(10, "graphics", 0, v)) return false;
    d.ansi = v != 0;  // 1 ANSI, 2 ANSI with Avatar
    if (!r.Number(11, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(12, "minutes left", kInt64Min, d.minutesLeft)) return false;
    return true;
}

// WWIV's CHAIN.TXT (and Synchronet's copy of it): the time left in seconds.
bool ParseChainTxt(Reader& r, Info& d) {
    int64_t v = 0;
    View t;
    if (!r.Number(1, "user number", 0, v)) return false;
    if (!r.Text(2, "alias", d.alias) || !r.Text(3, "real name", d.realName)) return false;
    if (!r.Number(11, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(14, "ANSI", 0, v)) return false;
    d.ansi = v != 0;
    if (!r.Number(15, "remote", 0, v)) return false;
    d.local = v == 0;
    // WWIV writes "     598.00"; a fraction of a minute left is not a minute.
    int64_t seconds = 0;
    if (!r.Tally(16, "seconds left", seconds)) return false;
    d.minutesLeft = seconds / 60;
    if (r.Has(20)) {
        r.Text(20, "baud rate", t);
        t = Trim(t);
        if (Is(t, "kb")) d.local = true;  // a local log-on
        else if (!r.ParseNumber(20, "baud rate", t, 0, d.baud)) return false;
    }
    if (r.Has(21) && !ParsePortNumber(r, 21, d.port)) return false;
    r.TextIfAny(22, d.bbsName);
    if (r.Has(26) && !r.Tally(26, "kilobytes uploaded", d.uploadKb)) return false;
    if (r.Has(27) && !r.Tally(27, "uploads", d.uploadCount)) return false;
    if (r.Has(28) && !r.Tally(28, "kilobytes downloaded", d.downloadKb)) return false;
    if (r.Has(29) && !r.Tally(29, "downloads", d.downloadCount)) return false;
    d.hasTransfers = r.Has(29);
    return true;
}

// Wildcat's CALLINFO.BBS.
bool ParseCallInfo(Reader& r, Info& d) {
    int64_t v = 0;
    if (!r.Text(1, "caller's name", d.realName)) return false;
    if (!r.Text(3, "calling from", d.location)) return false;
    if (!r.Number(4, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Number(5, "minutes left", kInt64Min, d.minutesLeft)) return false;
    if (!r.Choice(6, "graphics", "color", "mono", "COLOR or MONO", d.ansi)) return false;
    if (r.Has(25) && !r.Tally(25, "uploads", d.uploadCount)) return false;
    if (r.Has(26) && !r.Tally(26, "downloads", d.downloadCount)) return false;
    d.hasTransfers = r.Has(26);
    if (r.Has(28) && !r.Choice(28, "local or remote", "local", "remote", "LOCAL or REMOTE", d.local)) return false;
    if (r.Has(29) && !ParsePortNumber(r, 29, d.port)) return false;
    if (r.Has(31) && !r.Number(31, "port speed", 0, d.baud)) return false;
    if (r.Has(35)) {
        if (!r.Number(35, "node number", 0, v)) return false;
        d.node = ClampNode(v);
    }
    return true;
}

// Spitfire's SFDOORS.DAT.
bool ParseSfDoors(Reader& r, Info& d) {
    int64_t v = 0;
    if (!r.Number(1, "user number", 0, v)) return false;
    if (!r.Text(2, "caller's name", d.realName)) return false;
    if (!r.Number(5, "baud rate", 0, d.baud)) return false;
    d.local = d.baud == 0;  // 0 for a local session
    if (!ParsePortNumber(r, 6, d.port)) return false;
    if (!r.Number(7, "minutes left", kInt64Min, d.minutesLeft)) return false;
    if (!r.Choice(10, "graphics", "true", "false", "TRUE or FALSE", d.ansi)) return false;
    if (!r.Number(11, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (r.Has(12) && !r.Tally(12, "uploads", d.uploadCount)) return false;
    if (r.Has(13) && !r.Tally(13, "downloads", d.downloadCount)) return false;
    d.hasTransfers = r.Has(13);
    if (r.Has(24)) {
        if (!r.Number(24, "node number", 0, v)) return false;
        d.node = ClampNode(v);
    }
    if (r.Has(29) && !r.Tally(29, "kilobytes uploaded", d.uploadKb)) return false;
    if (r.Has(30) && !r.Tally(30, "kilobytes downloaded", d.downloadKb)) return false;
    r.TextIfAny(32, d.location);
    return true;
}

// Solar Realms' DOORFILE.SR: no security level, no node.
bool ParseDoorFileSr(Reader& r, Info& d) {
    int64_t v = 0;
    if (!r.Text(1, "caller's name", d.alias)) return false;
    if (!r.Number(2, "ANSI", 0, v)) return false;
    d.ansi = v != 0;
    if (!r.Number(5, "baud rate", 0, d.baud)) return false;
    d.local = d.baud == 0;
    if (!ParsePortNumber(r, 6, d.port)) return false;
    // -1 for no limit
    if (!r.Number(7, "minutes left", kInt64Min, d.minutesLeft)) return false;
    r.TextIfAny(8, d.realName);
    return true;
}

// TriBBS's TRIBBS.SYS.
bool ParseTriBbs(Reader& r, Info& d) {
    int64_t v = 0;
    if (!r.Number(1, "user number", 0, v)) return false;
    if (!r.Text(2, "caller's name", d.realName)) return false;
    if (!r.Number(4, "security level", 0, v)) return false;
    d.securityLevel = ClampByte(v);
    if (!r.Choice(6, "ANSI", "y", "n", "Y or N", d.ansi)) return false;
    if (!r.Number(7, "minutes left", kInt64Min, d.minutesLeft)) return false;
    if (!r.Text(9, "calling from", d.location)) return false;
    if (!r.Number(11, "node number", 0, v)) return false;
    d.node = ClampNode(v);
    if (r.Has(12) && !ParsePortNumber(r, 12, d.port)) return false;
    d.local = d.port == 0;
    if (r.Has(13) && !r.Number(13, "baud rate", 0, d.baud)) return false;
    if (r.Has(14) && !r.Number(14, "locked rate", 0, d.lockedRate)) return false;
    r.TextIfAny(17, d.bbsName);
    r.TextIfAny(19, d.alias);
    return true;
}

// Binary records: little-endian numbers, texts padded with blanks or NULs.
class Record {
public:
    Record(const char* bytes, size_t size, const char* name, const Message& m)
        : p_(bytes), n_(size), name_(name), m_(m) {}

    bool AtLeast(size_t size, const char* format) {
        if (n_ >= size) return true;
        Writer(m_) << name_ << ": " << static_cast<uint64_t>(n_) << (n_ == 1 ? " byte" : " bytes") << ", too short for "
                   << format << " (" << static_cast<uint64_t>(size) << " or more)";
        return false;
    }
    size_t Size() const { return n_; }
    uint8_t Byte(size_t at) const { return static_cast<uint8_t>(p_[at]); }
    uint16_t Word(size_t at) const { return static_cast<uint16_t>(Byte(at) | (Byte(at + 1) << 8)); }
    // Up to `room` bytes, ended by a NUL.
    View Chars(size_t at, size_t room) const {
        View v{p_ + at, 0};
        while (v.n < room && v.p[v.n] != '\0') ++v.n;
        return v;
    }
    // A Pascal string: a length byte, then at most `room` bytes.
    View Pascal(size_t at, size_t room) const {
        const size_t n = Byte(at);
        return {p_ + at + 1, n > room ? room : n};
    }

private:
    const char* p_;
    size_t n_;
    const char* name_;
    Message m_;
};

// PCBoard's PCBOARD.SYS (128 bytes; PCBoard 15 writes more).
bool ParsePcboardSys(const char* bytes, size_t size, const char* name, Info& d, const Message& m) {
    Record r(bytes, size, name, m);
    if (!r.AtLeast(128, "PCBOARD.SYS")) return false;
    d.ansi = r.Byte(11) == 'Y' || (r.Size() > 128 && r.Byte(128) == 1);
    // The connect speed: digits, or "Local".
    View speed = Trim(r.Chars(18, 5));
    int64_t baud = 0;
    if (WholeNumber(speed, baud)) d.baud = baud;
    d.local = Is(speed, "local");
    CopyText(r.Chars(84, 25), d.realName);
    if (d.realName.size == 0) CopyText(r.Chars(25, 15), d.realName);
    d.minutesLeft = static_cast<int16_t>(r.Word(109));
    d.node = r.Byte(111);
    // A node past 254 is in the 16-bit field of PCBoard 15.
    if (d.node == 255 && r.Size() >= 144) d.node = ClampNode(r.Word(142));
    const uint8_t port = r.Byte(125);
    d.port = port >= '0' && port <= '9' ? static_cast<uint16_t>(port - '0') : port <= 8 ? port : 0;
    return true;
}

// RemoteAccess's and QuickBBS's EXITINFO.BBS, in the layout Synchronet
// writes: the caller's record from offset 241.
bool ParseExitInfo(const char* bytes, size_t size, const char* name, Info& d, const Message& m) {
    Record r(bytes, size, name, m);
    if (!r.AtLeast(437, "EXITINFO.BBS")) return false;
    d.baud = r.Word(0);
    CopyText(r.Pascal(241, 35), d.realName);
    CopyText(r.Pascal(277, 25), d.location);
    d.ansi = (r.Byte(360) & 0x08) != 0;
    d.securityLevel = ClampByte(r.Word(373));
    d.uploadCount = r.Word(377);
    d.downloadCount = r.Word(379);
    d.uploadKb = r.Word(381);
    d.downloadKb = r.Word(383);
    d.hasTransfers = true;
    // The minutes allowed for this call, less those used today before it.
    d.minutesLeft = static_cast<int64_t>(r.Word(435)) - static_cast<int16_t>(r.Word(387));
    return true;
}

struct Names {
    Format format;
    const char* lower;
    const char* shown;
};
constexpr Names kNames[] = {
    {Format::DoorSys, "door.sys", "DOOR.SYS"},          {Format::SfDoors, "sfdoors.dat", "SFDOORS.DAT"},
    {Format::CallInfo, "callinfo.bbs", "CALLINFO.BBS"}, {Format::TriBbs, "tribbs.sys", "TRIBBS.SYS"},
    {Format::DorInfo, nullptr, "DORINFOn.DEF"},         {Format::ChainTxt, "chain.txt", "CHAIN.TXT"},
    {Format::Door32, "door32.sys", "DOOR32.SYS"},       {Format::PcboardSys, "pcboard.sys", "PCBOARD.SYS"},
    {Format::DoorFileSr, "doorfile.sr", "DOORFILE.SR"}, {Format::ExitInfo, "exitinfo.bbs", "EXITINFO.BBS"},
};
static_assert(sizeof kNames / sizeof kNames[0] == kFormatCount);

// Decodes one UTF-8 sequence at v[i]; returns its length, 0 if invalid.
int DecodeUtf8(View v, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(v.p[k]); };
    const uint8_t lead = b(i);
    int n;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + static_cast<size_t>(n) > v.n) return 0;
    for (int k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFFUL)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Drop files from Linux BBSes may hold UTF-8 text; the records hold CP437.
// Valid UTF-8 with at least one multi-byte sequence is converted (characters
// without a CP437 glyph become '?'); anything else is taken to be CP437
// already. At most `room` bytes are written to the record's text field.
void PutCp437(uint8_t* record, uint16_t offset, View text, size_t room) {
    text = Trim(text);
    bool multiByte = false, utf8 = true;
    for (size_t i = 0; i < text.n && utf8;) {
        uint32_t cp = 0;
        const int n = DecodeUtf8(text, i, cp);
        utf8 = n != 0;
        multiByte = multiByte || n > 1;
        i += static_cast<size_t>(n);
    }
    uint8_t* out = record + offset + 1;
    size_t k = 0;
    if (!utf8 || !multiByte) {
        for (; k < text.n && k < room; ++k) out[k] = static_cast<uint8_t>(text.p[k]);
    } else {
        for (size_t i = 0; i < text.n && k < room;) {
            uint32_t cp = 0;
            i += static_cast<size_t>(DecodeUtf8(text, i, cp));
            // The terminal's own table: the same glyphs the door shows.
            uint8_t b = '?';
            if (cp < 0x80) b = static_cast<uint8_t>(cp);
            else if (!UnicodeToCp437(cp, b)) b = '?';
            out[k++] = b;
        }
    }
    record[offset] = static_cast<uint8_t>(k);
}

void PutBytes(uint8_t* record, uint16_t offset, const char* text, size_t n) {
    if (n > 255) n = 255;
    record[offset] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) record[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

void PutInt32(uint8_t* record, uint16_t offset, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(v > kInt32Max ? kInt32Max : v < kInt32Min ? kInt32Min : v); }

}  // namespace

Format FormatFromName(const char* name, size_t size, int& nodeFromName) {
    const View base{name, size};
    nodeFromName = 0;
    for (const Names& n : kNames)
        if (n.lower != nullptr && Is(base, n.lower)) return n.format;
    if (base.n == 12 && StartsWith(base, "dorinfo") && Is(Sub(base, 8, 4), ".def")) {
        const char c = base.p[7];
        if (c >= '1' && c <= '9') nodeFromName = c - '0';
        if (IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'z')) return Format::DorInfo;
    }
    return Format::Unknown;
}

const char* FormatName(Format format) {
    for (const Names& n : kNames)
        if (n.format == format) return n.shown;
    return "an unknown format";
}

Format FormatFromOption(const char* option, size_t size) {
    const View o{option, size};
    static const struct {
        const char* name;
        Format format;
    } kOptions[] = {
        {"door32", Format::Door32},     {"doorsys", Format::DoorSys},     {"dorinfo", Format::DorInfo},
        {"chain", Format::ChainTxt},    {"pcboard", Format::PcboardSys},  {"callinfo", Format::CallInfo},
        {"sfdoors", Format::SfDoors},   {"doorfile", Format::DoorFileSr}, {"tribbs", Format::TriBbs},
        {"exitinfo", Format::ExitInfo},
    };
    for (const auto& option : kOptions)
        if (Is(o, option.name)) return option.format;
    return Format::Unknown;
}

const char* KnownNames() {
    return "DOOR.SYS, DOOR32.SYS, DORINFOn.DEF, CHAIN.TXT, PCBOARD.SYS, CALLINFO.BBS, SFDOORS.DAT, DOORFILE.SR, "
           "TRIBBS.SYS or EXITINFO.BBS";
}

int Rank(Format format) { return format == Format::Unknown ? kFormatCount + 1 : static_cast<int>(format); }

bool Parse(Format format, const char* bytes, size_t size, const char* name, Info& d, const Message& message) {
    // Cleared in place: a DOS caller's stack has no room for a second one.
    uint8_t* raw = reinterpret_cast<uint8_t*>(&d);
    for (size_t i = 0; i < sizeof d; ++i) raw[i] = 0;
    d.format = format;
    d.parity = 'N';
    d.dataBits = 8;
    d.stopBits = 1;
    d.commType = -1;
    d.commHandle = -1;
    if (format == Format::PcboardSys) return ParsePcboardSys(bytes, size, name, d, message);
    if (format == Format::ExitInfo) return ParseExitInfo(bytes, size, name, d, message);
    Reader r(bytes, size, name, message);
    switch (format) {
    case Format::Door32: return ParseDoor32(r, d);
    case Format::DoorSys: return ParseDoorSys(r, d);
    case Format::DorInfo: return ParseDorInfo(r, d);
    case Format::ChainTxt: return ParseChainTxt(r, d);
    case Format::CallInfo: return ParseCallInfo(r, d);
    case Format::SfDoors: return ParseSfDoors(r, d);
    case Format::DoorFileSr: return ParseDoorFileSr(r, d);
    case Format::TriBbs: return ParseTriBbs(r, d);
    default: break;
    }
    Writer(message) << name << ": cannot tell the drop file's format";
    return false;
}

// PCBoard's USERS.SYS: a 40-byte header, then the caller's record.
bool ParseUsersSys(const char* bytes, size_t size, const char* name, Info& d, const Message& message) {
    Record r(bytes, size, name, message);
    if (!r.AtLeast(154, "USERS.SYS")) return false;
    if (d.realName.size == 0) CopyText(r.Chars(40, 26), d.realName);
    CopyText(r.Chars(66, 25), d.location);
    d.securityLevel = ClampByte(r.Word(145));
    d.uploadCount = r.Word(150);
    d.downloadCount = r.Word(152);
    d.hasTransfers = true;
    return true;
}

void RealFromWhole(uint64_t value, uint8_t out[8]) {
    uint64_t bits = 0;
    if (value != 0) {
        int top = 63;
        while ((value >> top) == 0) --top;
        uint64_t mantissa;
        if (top <= 52) {
            mantissa = value << (52 - top);
        } else {
            // Rounded to the nearest, ties to even, as a conversion rounds.
            const int shift = top - 52;
            mantissa = value >> shift;
            const uint64_t rest = value & ((1ULL << shift) - 1);
            const uint64_t half = 1ULL << (shift - 1);
            if (rest > half || (rest == half && (mantissa & 1) != 0)) ++mantissa;
            if ((mantissa >> 53) != 0) {
                mantissa >>= 1;
                ++top;
            }
        }
        bits = (static_cast<uint64_t>(1023 + top) << 52) | (mantissa & ((1ULL << 52) - 1));
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void BuildRecords(const Info& d, const RecordSettings& s, uint8_t* cfg, uint8_t* who) {
    namespace c = config_offset;
    namespace h = caller_offset;

    PutBytes(cfg, c::dropFileDir, s.dir, s.dirSize);
    PutBytes(cfg, c::captureDir, s.dir, s.dirSize);
    const bool serialLine = d.port != 0 && s.portMapped;
    cfg[c::fossilPort] = static_cast<uint8_t>(serialLine ? d.port : 0);
    const int64_t speed = !serialLine ? 0 : d.lockedRate > 0 ? d.lockedRate : d.baud;
    PutInt32(cfg, c::modemSpeed, Clamp32(speed < 0 ? 0 : speed));
    cfg[c::parity] = static_cast<uint8_t>(d.parity);
    cfg[c::dataBits] = d.dataBits;
    cfg[c::stopBits] = d.stopBits;
    cfg[c::barColor] = s.barText;
    cfg[c::barBackground] = s.barBack;
    cfg[c::barAlertColor] = s.barAlert;

    const View alias = Trim(Of(d.alias)), realName = Trim(Of(d.realName));
    PutCp437(who, h::callerName, alias.n > 0 ? alias : realName, 30);
    // The second row is about the caller: where they call from, else their
    // real name when the first row shows their alias, else the board.
    View detail = Trim(Of(d.location));
    if (detail.n == 0 && alias.n > 0 && !SameName(alias, realName)) detail = realName;
    if (detail.n == 0) detail = Trim(Of(d.bbsName));
    PutCp437(who, h::callerDetail, detail, 170);
    PutCp437(who, h::conferenceAccess, Of(d.conferences), 11);
    who[h::securityLevel] = d.securityLevel;

    PutInt32(who, h::uploadCount, Clamp32(d.uploadCount));
    PutInt32(who, h::downloadCount, Clamp32(d.downloadCount));
    RealFromWhole(d.uploadKb < 0 ? 0 : static_cast<uint64_t>(d.uploadKb), who + h::uploadAmount);
    RealFromWhole(d.downloadKb < 0 ? 0 : static_cast<uint64_t>(d.downloadKb), who + h::downloadAmount);
    const int64_t limit = kInt64Max / 60;
    const int64_t minutes = d.minutesLeft > limit ? limit : d.minutesLeft < -limit ? -limit : d.minutesLeft;
    PutInt32(who, h::timeAllowed, Clamp32(minutes * 60));
    who[h::statusBarOn] = s.statusBar ? 1 : 0;
    PutBytes(who, h::emulation, d.ansi ? "ANS" : "ASC", 3);
    who[h::localSession] = d.local ? 1 : 0;
    PutInt32(who, h::connectBaud, Clamp32(d.baud));
}

}  // namespace dropfile
