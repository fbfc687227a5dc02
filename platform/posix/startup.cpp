// The POSIX run-time start-up: the DOS arguments, the signals, and the
// emulated PC's devices (screen, video BIOS, serial services).
#include "platform/runtime/startup.h"

#include "platform/posix/startup.h"

void RuntimeStartup(int argc, char** argv, char** envp) {
    StandardDescriptorsStartup();
    DosStartup(argc, argv, envp);
    CheckPlatformSettings();
    ProcessStartup();
    VideoInit();
    VideoBiosStartup();
    SerialStartup();
}
