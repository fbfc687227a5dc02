// The one way a bad APPLY_* setting ends the program: a line on standard
// error naming it, its value and what it takes, then exit code 1. Kept apart
// from the settings check so that a service refusing its own setting links
// nothing else of the start-up.
#include <stdio.h>

#include "platform/hosted/host.h"
#include "platform/runtime/process.h"
#include "platform/runtime/session_end.h"
#include "platform/runtime/settings.h"

namespace {

// The value as the line shows it: control characters (C0, DEL, C1 as a raw
// byte or as UTF-8 U+0080 to U+009F) as \xNN, so a value cannot end the line
// or move the terminal; other UTF-8 and bytes above 9Fh as they are.
int Printable(const PString& value, char* out, int room) {
    static const char kHex[] = "0123456789ABCDEF";
    int n = 0;
    const auto put = [&](uint8_t c, bool escaped) {
        if (!escaped) {
            if (n < room) out[n++] = static_cast<char>(c);
            return;
        }
        if (n + 4 > room) return;
        out[n++] = '\\';
        out[n++] = 'x';
        out[n++] = kHex[c >> 4];
        out[n++] = kHex[c & 15];
    };
    const uint8_t* text = value.Data();
    const int count = value.Length();
    for (int i = 0; i < count; ++i) {
        const uint8_t c = text[i];
        if (c < 0x80) {
            put(c, c < 0x20 || c == 0x7F);
            continue;
        }
        int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        for (int k = 1; k < length; ++k)
            if (i + k >= count || (text[i + k] & 0xC0) != 0x80) length = 1;
        const bool control = length == 1 ? c <= 0x9F : length == 2 && c == 0xC2 && text[i + 1] <= 0x9F;
        for (int k = 0; k < length; ++k) put(text[i + k], control);
        i += length - 1;
    }
    return n;
}

}  // namespace

void RefuseSetting(const char* name, const PString& value, const char* expected) {
    char shown[4 * 255];
    const int length = Printable(value, shown, static_cast<int>(sizeof shown));
    char line[1400];
    const int n = snprintf(line, sizeof line, "%s: %s=%.*s: %s\n", ProgramName(), name, length, shown, expected);
    if (n > 0) {
        const int size = static_cast<int>(sizeof line);
        HostWriteError(line, n < size ? n : size - 1);
    }
    NoteSessionEnd(SessionEnd::Refused);
    Halt(kSettingsExitCode);
}
