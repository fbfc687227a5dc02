// The hosted run-time start-up, in this order: the standard descriptors,
// the DOS arguments, the settings check, the signals, and the emulated PC's
// devices (screen, video BIOS, serial services).
#include "platform/runtime/startup.h"

#include "platform/hosted/startup.h"

void RuntimeStartup(int argc, char** argv, char** envp) {
    StandardDescriptorsStartup();
    DosStartup(argc, argv, envp);
    CheckPlatformSettings();
    ProcessStartup();
    VideoInit();
    VideoBiosStartup();
    SerialStartup();
}
