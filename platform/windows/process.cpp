// The process on Windows: Ctrl-C and Ctrl-Break from the console's control
// handler, closing the console window or logging off as a hang-up, and the
// process's end. The handler runs on a thread of its own and only records
// what happened; the runtime acts on the events.
#include <windows.h>

#include <stdlib.h>

#include "platform/posix/report.h"
#include "platform/posix/startup.h"
#include "platform/runtime/events.h"
#include "platform/runtime/process.h"

namespace {

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: SignalBreak(); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        SignalCallerGone();
        // The system ends the process once the handler returns: a moment
        // for the key wait to see the caller gone and end the run itself.
        Sleep(2000);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void ProcessStartup() {
    SetConsoleCtrlHandler(OnControl, TRUE);
    // No dialog box for a failed drive or a fault: the error comes back to
    // the program, which reports it as DOS would.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void PlatformExit(uint8_t exitCode) {
    ReportSessionEnd(exitCode);
    exit(exitCode);
}
