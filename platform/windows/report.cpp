// The report channel on Windows: APPLY_REPORT_FD is the number of a handle
// the program inherited, open for writing; the line is the one of the other
// hosted builds (report.h).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "platform/posix/report.h"
#include "platform/runtime/session_end.h"
#include "platform/windows/host.h"

WindowsReport windowsReport;

bool ReportChannelFromSetting(const char* value) {
    uint64_t number = 0;
    int digits = 0;
    for (; value[digits] >= '0' && value[digits] <= '9' && digits < 12; ++digits)
        number = number * 10 + static_cast<uint64_t>(value[digits] - '0');
    if (digits == 0 || value[digits] != '\0' || number < 3) return false;
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(number));
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) return false;
    windowsReport.handle = h;
    return true;
}

void ReportSessionEnd(uint8_t exitCode) {
    if (windowsReport.handle == nullptr) return;
    const PString how = SessionEndText(NotedSessionEnd(), exitCode, SessionSaved());
    char at[24] = "";
    uint32_t offset = 0;
    if (SessionSaved() && SavedAt(offset)) snprintf(at, sizeof at, " at=%lu", static_cast<unsigned long>(offset));
    char line[330];
    const int n = snprintf(line, sizeof line, "%u %.*s%s\n", exitCode, how.Length(),
                           reinterpret_cast<const char*>(how.Data()), at);
    DWORD written = 0;
    if (n > 0) WriteFile(windowsReport.handle, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(windowsReport.handle);
    windowsReport.handle = nullptr;
}
