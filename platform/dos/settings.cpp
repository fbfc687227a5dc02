// A setting that cannot be used, on DOS: the line goes to the standard
// error handle (2), which DOS keeps on the console even when the output is
// redirected.
#include "platform/runtime/settings.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/process.h"
#include "platform/runtime/session_end.h"

void RefuseSetting(const char* name, const PString& value, const char* expected) {
    PString line(ProgramName());
    line.Add(": ");
    line.Add(name);
    line.AddChar('=');
    // Control characters as \xNN: a value cannot end the line or send the
    // console an escape sequence. CP437 letters above 7Fh stay.
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 1; i <= value.Length(); ++i) {
        const uint8_t c = value.At(i);
        if (c >= 0x20 && c != 0x7F) {
            line.AddChar(c);
            continue;
        }
        line.Add("\\x");
        line.AddChar(static_cast<uint8_t>(kHex[c >> 4]));
        line.AddChar(static_cast<uint8_t>(kHex[c & 15]));
    }
    line.Add(": ");
    line.Add(expected);
    line.Add("\r\n");
    uint16_t done = 0;
    DosWrite(2, line.Data(), static_cast<uint16_t>(line.Length()), done);
    NoteSessionEnd(SessionEnd::Refused);
    Halt(kSettingsExitCode);
}
