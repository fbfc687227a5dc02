#include "platform/hosted/report.h"

#include <stdio.h>

#include "platform/hosted/host.h"
#include "platform/runtime/session_end.h"

namespace {

struct ReportChannel {
    int fd = -1;  // -1: nobody asked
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

void ReportSessionEnd(uint8_t exitCode) {
    if (report.fd < 0) return;
    const PString how = SessionEndText(NotedSessionEnd(), exitCode, SessionSaved());
    // After a saved block, where it begins in applys.txt: " at=N".
    char at[24] = "";
    uint32_t offset = 0;
    if (SessionSaved() && SavedAt(offset)) snprintf(at, sizeof at, " at=%lu", static_cast<unsigned long>(offset));
    char line[330];
    const int n = snprintf(line, sizeof line, "%u %.*s%s\n", exitCode, how.Length(),
                           reinterpret_cast<const char*>(how.Data()), at);
    HostReportChannelWrite(report.fd, line, n);
    report.fd = -1;
}
