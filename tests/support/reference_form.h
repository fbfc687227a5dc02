// The reference session of the end-to-end tests: the form's eight prompts
// in the order the door asks them, the answers its caller gives, and the
// steps that write a BBS's records and answer the form on a line.
#pragma once

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline constexpr const char* kPrompts[8] = {
    "Handle:", "Nombre:", "Tel...:", "Board.:", "Grupos:", "Oficio:", "ZVK:", "Otros.:"};
// CP437 letters in octal (\244 is A4h, n with tilde), which, unlike a hex
// escape, ends after three digits and so needs no split literal.
inline constexpr const char* kAnswers[8] = {"Zorro",   "Juan Pe\244a", "555-0101",     "La Cueva",
                                            "ninguno", "sysop",        "porque s\xA1", "fin"};

// The 18-line block the door appends to applys.txt for kAnswers: a rule,
// each label and answer on lines of their own, the closing line; CR LF.
std::string ReferenceBlock();

// Writes CONFIG.<node> and HVDOOR.<node> into dir with applydoor-records
// from its name=value settings; the tool's exit code and output.
std::pair<int, std::string> WriteRecordsWith(const std::string& dir, const std::string& node,
                                             const std::vector<std::string>& settings);

// Answers the form on `line` (a PtySession, or a caller's line that has
// Received()): waits up to timeoutMs for each prompt past the one before,
// calls before(q), then sends the answer and lineEnd. Returns the index of
// the prompt that did not come, or -1; `from` is left just past the last
// prompt seen.
template <class Line, class Before>
int AnswerForm(Line& line, int timeoutMs, const std::string& lineEnd, size_t& from, Before before) {
    for (int q = 0; q < 8; ++q) {
        if (!line.WaitFor(kPrompts[q], timeoutMs, from)) return q;
        if constexpr (requires { line.Output(); }) from = line.Output().find(kPrompts[q], from) + 1;
        else from = line.Received().find(kPrompts[q], from) + 1;
        before(q);
        line.Send(std::string(kAnswers[q]) + lineEnd);
    }
    return -1;
}

template <class Line>
int AnswerForm(Line& line, int timeoutMs, const std::string& lineEnd, size_t& from) {
    return AnswerForm(line, timeoutMs, lineEnd, from, [](int) {});
}

}  // namespace testsupport
