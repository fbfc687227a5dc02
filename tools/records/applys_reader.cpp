#include "tools/records/applys_reader.h"

#include <errno.h>
#include <string.h>

#include "platform/cp437/cp437.h"
#include "tools/common/cli.h"
#include "tools/records/applys_file.h"

namespace records {

const char* const kApplyLabels[kApplyFields] = {
    "Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"};
const char* const kApplyKeys[kApplyFields] = {"handle", "nombre", "tel",     "board",
                                              "grupos", "oficio", "razones", "otros"};

namespace {

constexpr size_t kChunk = 64 * 1024;
// No line of a block is longer (an answer holds 255 bytes); a longer one is
// kept no further than this and is no block line.
constexpr size_t kLongestLine = 300;
constexpr int kBlockLines = 2 + 2 * kApplyFields;
const std::string kRule(55, '-');

class BlockParser {
public:
    explicit BlockParser(ApplysScan& scan) : scan_(scan) {}

    void Bytes(const char* p, size_t n, uint64_t at) {
        for (size_t i = 0; i < n; ++i) {
            const char c = p[i];
            if (lineLength_ == 0) lineStart_ = at + i;
            ++lineLength_;
            if (c != '\n' && c != '\r') dashes_ = c == '-' ? dashes_ + 1 : 0;
            if (c == '\n') {
                // Text cut short with no line end of its own runs into the
                // rule of the block after it: that block begins inside
                // this line.
                ruleEnds_ = !line_.empty() && line_.back() == '\r' && dashes_ >= kRule.size();
                dashes_ = 0;
                const bool crLf = !line_.empty() && line_.back() == '\r' && !bareCr_ && !tooLong_;
                if (crLf) line_.pop_back();
                Line(crLf);
                line_.clear();
                lineLength_ = 0;
                bareCr_ = tooLong_ = false;
                continue;
            }
            if (!line_.empty() && line_.back() == '\r') bareCr_ = true;
            if (line_.size() < kLongestLine) line_ += c;
            else tooLong_ = true;
        }
    }

    void End(uint64_t end) {
        if (lineLength_ > 0) MarkBad(state_ == 0 ? lineStart_ : blockStart_, LineFirstByte());
        else if (state_ != 0) MarkBad(blockStart_, '-');
        if (badOpen_) scan_.tail = {bad_.offset, end - bad_.offset, bad_.ctrlZ};
    }

private:
    char LineFirstByte() const { return line_.empty() ? '\0' : line_[0]; }

    void MarkBad(uint64_t at, char first) {
        if (badOpen_) return;
        badOpen_ = true;
        bad_.offset = at;
        bad_.ctrlZ = first == '\x1A';
    }

    bool Expected(const std::string& text) const {
        if (state_ == 0) return text == kRule;
        if (state_ == kBlockLines - 1) return text == "- End Of Apply Of: " + block_.answers[0] + " -";
        if (state_ % 2 == 1) return text == kApplyLabels[(state_ - 1) / 2];
        return true;  // an answer: any line
    }

    void Line(bool crLf) {
        if (crLf && Expected(line_)) {
            if (state_ == 0) blockStart_ = lineStart_;
            else if (state_ % 2 == 0 && state_ < kBlockLines - 1) block_.answers[(state_ - 1) / 2] = line_;
            if (++state_ < kBlockLines) return;
            state_ = 0;
            if (badOpen_) {
                bad_.length = blockStart_ - bad_.offset;
                scan_.onBad(bad_);
                badOpen_ = false;
            }
            block_.offset = blockStart_;
            block_.length = lineStart_ + lineLength_ - blockStart_;
            scan_.onBlock(block_);
            return;
        }
        // A block cut short is bad from its rule on; this line may begin
        // the next one, whole or as its end.
        MarkBad(state_ != 0 ? blockStart_ : lineStart_, state_ != 0 ? '-' : LineFirstByte());
        state_ = 0;
        if (crLf && line_ == kRule) {
            blockStart_ = lineStart_;
            state_ = 1;
        } else if (ruleEnds_) {
            blockStart_ = lineStart_ + lineLength_ - (kRule.size() + 2);
            state_ = 1;
        }
    }

    ApplysScan& scan_;
    std::string line_;
    uint64_t lineStart_ = 0;
    uint64_t lineLength_ = 0;
    bool bareCr_ = false;
    bool tooLong_ = false;
    size_t dashes_ = 0;      // the '-' that end the line so far
    bool ruleEnds_ = false;  // the line just ended ends with a rule
    int state_ = 0;          // the block line expected next
    uint64_t blockStart_ = 0;
    ApplyBlock block_;
    bool badOpen_ = false;
    BadStretch bad_;
};

}  // namespace

bool ScanApplys(int fd, uint64_t from, ApplysScan& scan) {
    BlockParser parser(scan);
    static char chunk[kChunk];
    uint64_t at = from;
    scan.tail = {};
    for (;;) {
        const long n = ReadApplysAt(fd, chunk, sizeof chunk, at, scan.error);
        if (n < 0) return false;
        if (n == 0) break;
        parser.Bytes(chunk, static_cast<size_t>(n), at);
        at += static_cast<uint64_t>(n);
    }
    parser.End(at);
    scan.end = at;
    return true;
}

std::string DescribeBadStretch(const std::string& file, const BadStretch& bad) {
    std::string text = file + ": " + std::to_string(bad.length) + (bad.length == 1 ? " byte" : " bytes") + " at byte " +
                       std::to_string(bad.offset) + " are not a whole block";
    if (bad.ctrlZ) text += " (a Ctrl-Z end mark" + std::string(bad.length > 1 ? " and what follows it)" : ")");
    return text;
}

bool ParseSavedLogLine(const std::string& line, uint32_t& at, RunLogEntry& entry) {
    // "YYYY-MM-DD HH:MM:SS node=N caller="..." duration=Ns exit=E ended=saved... at=N"
    const auto digitsAt = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
        return true;
    };
    if (line.size() < 19 || !digitsAt(0, 4) || line[4] != '-' || !digitsAt(5, 2) || line[7] != '-' || !digitsAt(8, 2) ||
        line[10] != ' ' || !digitsAt(11, 2) || line[13] != ':' || !digitsAt(14, 2) || line[16] != ':' ||
        !digitsAt(17, 2))
        return false;
    if (line.compare(19, 6, " node=") != 0) return false;
    size_t i = 25;
    int node = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && node < 1000; ++i) node = node * 10 + (line[i] - '0');
    if (i < line.size() && line[i] == '?' && i == 25) ++i;
    if (line.compare(i, 9, " caller=\"") != 0) return false;
    // The caller's name is quoted, its quotes and backslashes escaped.
    for (i += 9; i < line.size() && line[i] != '"'; ++i)
        if (line[i] == '\\') ++i;
    if (i >= line.size()) return false;
    const size_t ended = line.find(" ended=", i);
    if (ended == std::string::npos || line.compare(ended + 7, 5, "saved") != 0) return false;
    const size_t word = line.rfind(" at=");
    if (word == std::string::npos || word < ended || word + 4 >= line.size()) return false;
    uint64_t offset = 0;
    for (size_t k = word + 4; k < line.size(); ++k) {
        if (line[k] < '0' || line[k] > '9' || offset > UINT32_MAX) return false;
        offset = offset * 10 + static_cast<uint64_t>(line[k] - '0');
    }
    if (offset > UINT32_MAX) return false;
    at = static_cast<uint32_t>(offset);
    entry.date = line.substr(0, 10);
    entry.time = line.substr(11, 8);
    entry.node = node;
    return true;
}

bool LoadRunLog(const std::string& path, std::unordered_map<uint32_t, RunLogEntry>& entries, std::string& error) {
    std::string text;
    if (!ReadFileText(path, text)) {
        if (errno == ENOENT) return true;
        error = "cannot read the log " + path + ": " + strerror(errno);
        return false;
    }
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        uint32_t at = 0;
        RunLogEntry entry;
        if (ParseSavedLogLine(text.substr(start, end - start), at, entry)) entries[at] = entry;
        start = end + 1;
    }
    return true;
}

std::string Cp437ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const uint16_t u = Cp437ToUnicode(static_cast<uint8_t>(c));
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace records
