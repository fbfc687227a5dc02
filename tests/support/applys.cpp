#include "applys.h"

#include <map>

namespace testsupport {

namespace {

constexpr const char* kLabels[8] = {"Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"};
const std::string kRule = std::string(55, '-') + "\r\n";

// One CR LF-ended line at `at` that holds no CR or LF of its own.
bool Line(const std::string& text, size_t& at, std::string& line) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    at = end + 2;
    return true;
}

std::string Where(const std::string& text, size_t at) {
    std::string shown;
    for (char c : text.substr(at, 60))
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return " at byte " + std::to_string(at) + ": \"" + shown + "\"";
}

}  // namespace

ApplysFile ParseApplys(const std::string& text, const std::string& before) {
    ApplysFile file;
    if (text.compare(0, before.size(), before) != 0) {
        file.fault = "the text before the blocks changed";
        return file;
    }
    size_t at = before.size();
    while (at < text.size()) {
        const size_t start = at;
        ApplysBlock block;
        std::string line;
        bool whole = text.compare(at, kRule.size(), kRule) == 0;
        if (whole) at += kRule.size();
        for (int i = 0; whole && i < 8; ++i)
            whole = Line(text, at, line) && line == kLabels[i] && Line(text, at, block.answers[i]);
        whole = whole && Line(text, at, line) && line == "- End Of Apply Of: " + block.handle() + " -";
        if (!whole) {
            file.fault = "not a whole block" + Where(text, start);
            return file;
        }
        file.blocks.push_back(block);
    }
    return file;
}

std::string ApplysBlockText(const std::vector<std::string>& answers) {
    std::string b = kRule;
    for (int i = 0; i < 8; ++i) b += std::string(kLabels[i]) + "\r\n" + answers.at(static_cast<size_t>(i)) + "\r\n";
    return b + "- End Of Apply Of: " + answers.at(0) + " -\r\n";
}

std::string CheckWholeBlocks(const std::string& text, const std::string& before,
                             const std::vector<std::string>& saved) {
    const ApplysFile file = ParseApplys(text, before);
    if (!file.fault.empty()) return file.fault;
    std::map<std::string, int> seen;
    for (const ApplysBlock& b : file.blocks)
        if (++seen[b.handle()] > 1) return "the block of " + b.handle() + " is there twice";
    for (const std::string& handle : saved)
        if (seen.count(handle) == 0) return "the block of " + handle + ", said saved, is missing";
    return "";
}

}  // namespace testsupport
