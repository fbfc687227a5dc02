#include "platform/startup.h"

void RuntimeStartup(int argc, char** argv, char** envp) {
    DosStartup(argc, argv, envp);
    ProcessStartup();
    VideoInit();
    VideoBiosStartup();
    SerialStartup();
}
