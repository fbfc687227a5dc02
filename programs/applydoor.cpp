// applydoor: the door build. The door kit turns the process into a door
// session, then the application form runs below the status bar.
#include "doorkit/doorkit.h"
#include "doorkit/limits.h"
#include "form/form.h"
#include "platform/runtime/console.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/startup.h"
#include "videoprobe/videoprobe.h"

extern "C" int main(int argc, char** argv, char** envp) {
    SetProgramName("applydoor");
    RuntimeStartup(argc, argv, envp);
    ReadLimitSettings();
    ConsoleStartup();
    ProbeVideo();
    DoorKitInit();
    RunApplicationForm();
}
