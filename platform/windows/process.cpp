// The process on Windows: Ctrl-C and Ctrl-Break from the console's control
// handler, closing the console window or logging off as a hang-up, and the
// process's end. The handler runs on a thread of its own and only records
// what happened (and wakes a wait for input); the runtime acts on the
// events.
#include <windows.h>

#include <stdlib.h>

#include "platform/hosted/report.h"
#include "platform/hosted/startup.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/events.h"
#include "platform/runtime/process.h"
#include "platform/windows/console.h"
#include "platform/windows/host.h"
#include "platform/windows/socket.h"
#include "platform/windows/socket_terminal.h"

WindowsProcess windowsProcess;

namespace {

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        SignalBreak();
        if (windowsProcess.wake != nullptr) SetEvent(windowsProcess.wake);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        SignalCallerGone();
        if (windowsProcess.wake != nullptr) SetEvent(windowsProcess.wake);
        // The system ends the process once the handler returns: a moment
        // for the key wait to see the caller gone and end the run itself.
        Sleep(2000);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

// A Windows process keeps the standard handles it was given; one it lacks
// reads as no input and takes no output (host.cpp).
void StandardDescriptorsStartup() {}

void ProcessStartup() {
    if (windowsProcess.wake == nullptr) windowsProcess.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
    // No dialog box for a failed drive or a fault: the error comes back to
    // the program, which reports it as DOS would.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // A caller on the socket the BBS passed is the hosted terminal's byte
    // stream, whatever the standard handles are; a local session on the
    // console is drawn into its screen buffer; any other standard handles
    // are the hosted terminal's byte stream.
    if (SocketTerminalStartup()) atexit(SocketRelease);
    else if (WindowsConsoleHandles()) SetConsoleBackend(&WindowsConsoleBackend());
}

void PlatformExit(uint8_t exitCode) {
    ReportSessionEnd(exitCode);
    exit(exitCode);
}
