#include "tools/common/cli.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tools/common/atomic_write.h"

namespace records {

namespace {
const char* programName = "applydoor-records";
}  // namespace

void SetProgramName(const char* name) { programName = name; }
const char* ProgramName() { return programName; }

namespace {
std::string& LastComplaintText() {
    static std::string text;
    return text;
}
}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char c) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // A whole UTF-8 sequence stays (but U+0080 to U+009F, C2 80..9F);
        // a byte that starts none is taken alone, as CP437 would be.
        size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        for (size_t k = 1; k < length; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(c);
            escape(static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else if (length == 1) {
            if (c <= 0x9F) escape(c);
            else out += static_cast<char>(c);
        } else {
            out.append(text.substr(i, length));
            i += length - 1;
        }
    }
    return out;
}

void Complain(const std::string& message) {
    LastComplaintText() = message;
    fprintf(stderr, "%s: %s\n", programName, Printable(message).c_str());
}

const std::string& LastComplaint() { return LastComplaintText(); }

int UsageError(const std::string& message) {
    Complain(message + " (see --help)");
    return kExitUsage;
}

KeyValue SplitSetting(const std::string& arg) {
    const size_t eq = arg.find('=');
    return {arg.substr(0, eq), arg.substr(eq + 1), "", 0};
}

bool ReadFileText(const std::string& path, std::string& text) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    text.clear();
    char chunk[16384];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    const bool failed = ferror(f) != 0;
    const int error = errno;
    fclose(f);
    errno = error;
    return !failed;
}

bool ReadSettingsFile(const std::string& path, std::vector<KeyValue>& out) {
    std::string text;
    if (!ReadFileText(path, text)) {
        Complain("cannot read " + path + ": " + strerror(errno));
        return false;
    }
    std::string error;
    if (!ParseKeyValueText(text, path, out, error)) {
        Complain(error);
        return false;
    }
    return true;
}

bool ApplySettings(RecordImages& images, const std::vector<KeyValue>& settings) {
    for (const KeyValue& kv : settings) {
        const std::string& key = kv.key;
        const std::string where = kv.source.empty() ? "" : kv.source + " line " + std::to_string(kv.line) + ": ";
        const std::string named = where.empty() ? key + ": " : where;
        const SettingInfo* s = FindSetting(key);
        if (s == nullptr) {
            Complain(named + (where.empty() ? "unknown setting" : "unknown setting " + key) + " (see --help)");
            return false;
        }
        std::string error;
        if (!ApplySetting(images, *s, kv.value, error)) {
            Complain(where + s->name + "=" + kv.value + ": " + s->name + " " + error);
            return false;
        }
    }
    return true;
}

bool ParseNode(const std::string& text, int& node) {
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 255) return false;
    node = v;
    return true;
}

int WriteRecords(const RecordImages& images, const std::string& configPath, const std::string& callerPath) {
    std::string error;
    if (!WriteFilesAtomically(
            {{configPath, images.config, sizeof images.config}, {callerPath, images.caller, sizeof images.caller}},
            error)) {
        Complain(error);
        return kExitWriteFailed;
    }
    return 0;
}

}  // namespace records
