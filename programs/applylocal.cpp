// applylocal: the application form straight at the console.
#include "form/form.h"
#include "platform/console.h"
#include "platform/startup.h"

int main(int argc, char** argv, char** envp) {
    RuntimeStartup(argc, argv, envp);
    ConsoleStartup();
    RunApplicationForm();
}
