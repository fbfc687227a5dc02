// The Windows run-time start-up: the DOS arguments, the settings, the
// control handler, and the emulated PC's devices (screen, video BIOS,
// serial services).
#include "platform/runtime/startup.h"

#include <windows.h>

#include <stdlib.h>

#include "platform/hosted_pc/video_memory.h"
#include "platform/posix/startup.h"

void RuntimeStartup(int argc, char** argv, char** envp) {
    DosStartup(argc, argv, envp);
    CheckPlatformSettings();
    ProcessStartup();
    VideoInit();
    VideoBiosStartup();
    SerialStartup();
}

// APPLY_SCREEN=COLSxROWS, else the console window's height (80 columns),
// else 80x25.
void VideoInit() {
    uint16_t columns = 80, rows = 25;
    if (!ParseScreenSize(getenv("APPLY_SCREEN"), columns, rows)) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
            const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
            const uint16_t most = MaxScreenRows(columns);
            if (height > 0) rows = height > most ? most : static_cast<uint16_t>(height);
        }
    }
    VideoSetScreen(columns, rows);
}
