// The run log's line and the door's report it is made from: the part of the
// run log that the Linux and the Windows launcher share.
#include <time.h>

#include "tools/common/cli.h"
#include "tools/launcher/run_log.h"

namespace records {
namespace {

bool LocalTime(time_t when, tm& out) {
#ifdef _WIN32
    return localtime_s(&out, &when) == 0;
#else
    return localtime_r(&when, &out) != nullptr;
#endif
}

}  // namespace

std::string RunLogLine(time_t start, const RunLog& log, long seconds, int exitCode, const std::string& how,
                       const std::string& terminal) {
    char when[32] = "?";
    tm local{};
    if (LocalTime(start, local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string caller;
    for (char c : log.caller) {
        if (c == '"' || c == '\\') caller += '\\';
        caller += c;
    }
    // Nothing in the line can move a terminal that shows the log (tail -f).
    std::string line = std::string(when) + " node=" + (log.node > 0 ? std::to_string(log.node) : "?") + " caller=\"" +
                       Printable(caller) + "\" duration=" + std::to_string(seconds) + "s" +
                       (terminal.empty() ? "" : " terminal=" + Printable(terminal)) +
                       " exit=" + (exitCode >= 0 ? std::to_string(exitCode) : "?") + " ended=" + Printable(how);
    return line;
}

bool ParseRunReport(const std::string& text, int& exitCode, std::string& how, std::string* terminal) {
    size_t i = 0;
    while (text.compare(i, 9, "terminal=") == 0) {
        const size_t end = text.find('\n', i);
        if (end == std::string::npos) return false;
        if (terminal != nullptr) *terminal = text.substr(i + 9, end - i - 9);
        i = end + 1;
    }
    const size_t start = i;
    int code = 0;
    while (i < text.size() && i < start + 3 && text[i] >= '0' && text[i] <= '9') code = code * 10 + (text[i++] - '0');
    if (i == start || code > 255 || i >= text.size() || text[i] != ' ') return false;
    const size_t end = text.find('\n', i + 1);
    if (end == std::string::npos || end == i + 1) return false;
    exitCode = code;
    how = text.substr(i + 1, end - i - 1);
    return true;
}

}  // namespace records
