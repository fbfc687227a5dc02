// A setting that cannot be used, on DOS: the line goes to the standard
// error handle (2), which DOS keeps on the console even when the output is
// redirected.
#include "platform/runtime/settings.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/process.h"
#include "platform/runtime/session_end.h"

void RefuseSetting(const char* name, const PString& value, const char* expected) {
    PString line(name);
    line.AddChar('=');
    line.Add(value);
    line.Add(": ");
    line.Add(expected);
    line.Add("\r\n");
    uint16_t done = 0;
    DosWrite(2, line.Data(), static_cast<uint16_t>(line.Length()), done);
    NoteSessionEnd(SessionEnd::Refused);
    Halt(kSettingsExitCode);
}
