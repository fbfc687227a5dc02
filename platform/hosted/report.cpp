#include "platform/hosted/report.h"

#include <stdio.h>

#include "platform/hosted/host.h"
#include "platform/runtime/session_end.h"

namespace {

struct ReportChannel {
    int fd = -1;             // -1: nobody asked
    char terminal[64] = "";  // the terminal line, or empty
};
ReportChannel report;

}  // namespace

bool ReportChannelFromSetting(const char* value) {
    int fd = 0;
    int digits = 0;
    for (; value[digits] >= '0' && value[digits] <= '9' && digits < 6; ++digits) fd = fd * 10 + (value[digits] - '0');
    if (digits == 0 || value[digits] != '\0' || fd < 3 || !HostReportChannelOpen(fd)) return false;
    report.fd = fd;
    return true;
}

void ReportTerminal(const char* text) {
    char* line = report.terminal;
    const int most = static_cast<int>(sizeof report.terminal) - 2;
    int n = snprintf(line, sizeof report.terminal, "terminal=");
    for (int i = 0; text[i] != '\0' && n < most; ++i) line[n++] = text[i] == ' ' ? ',' : text[i];
    line[n++] = '\n';
    line[n] = '\0';
}

void ReportSessionEnd(uint8_t exitCode) {
    if (report.fd < 0) return;
    const PString how = SessionEndText(NotedSessionEnd(), exitCode, SessionSaved());
    // After a saved block, where it begins in applys.txt: " at=N".
    char at[24] = "";
    uint32_t offset = 0;
    if (SessionSaved() && SavedAt(offset)) snprintf(at, sizeof at, " at=%lu", static_cast<unsigned long>(offset));
    char line[400];
    const int n = snprintf(line, sizeof line, "%s%u %.*s%s\n", report.terminal, exitCode, how.Length(),
                           reinterpret_cast<const char*>(how.Data()), at);
    HostReportChannelWrite(report.fd, line, n);
    report.fd = -1;
}
