// The one way a bad APPLY_* setting ends the program: a line on standard
// error naming it, its value and what it takes, then exit code 1. Kept apart
// from the settings check so that a service refusing its own setting links
// nothing else of the start-up.
#include <stdio.h>
#include <unistd.h>

#include "platform/runtime/process.h"
#include "platform/runtime/session_end.h"
#include "platform/runtime/settings.h"

void RefuseSetting(const char* name, const PString& value, const char* expected) {
    char line[600];
    const int n = snprintf(line, sizeof line, "%s=%.*s: %s\n", name, value.Length(),
                           reinterpret_cast<const char*>(value.Data()), expected);
    if (n > 0) {
        [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, line, static_cast<size_t>(n < 600 ? n : 599));
    }
    NoteSessionEnd(SessionEnd::Refused);
    Halt(kSettingsExitCode);
}
