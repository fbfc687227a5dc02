// applylocal: the application form straight at the console.
#include "form/form.h"
#include "platform/runtime/console.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/startup.h"

extern "C" int main(int argc, char** argv, char** envp) {
    SetProgramName("applylocal");
    RuntimeStartup(argc, argv, envp);
    ConsoleStartup();
    RunApplicationForm();
}
