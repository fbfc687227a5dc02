#include "platform/runtime/session_end.h"

#include "platform/runtime/process.h"
#include "platform/runtime/settings.h"

namespace {

struct EndNote {
    SessionEnd how = SessionEnd::Unnoted;
};
EndNote endNote;

}  // namespace

void NoteSessionEnd(SessionEnd how) { endNote.how = how; }
SessionEnd NotedSessionEnd() { return endNote.how; }

PString SessionEndText(SessionEnd how, uint8_t exitCode) {
    switch (how) {
    case SessionEnd::Saved: return "saved";
    case SessionEnd::Idle: return "idle";
    case SessionEnd::OutOfTime: return "out of time";
    case SessionEnd::Refused: return "refused at start-up";
    case SessionEnd::Break: return "break";
    case SessionEnd::Unnoted: break;
    }
    if (exitCode == 0) return "ended";
    if (exitCode == kSettingsExitCode) return "refused at start-up";  // no run-time error has number 1
    if (exitCode == kBreakExitCode) return "hung up";
    PString text("run-time error ");
    uint8_t digits[3];
    int n = 0;
    do {
        digits[n++] = static_cast<uint8_t>('0' + exitCode % 10);
        exitCode = static_cast<uint8_t>(exitCode / 10);
    } while (exitCode != 0);
    while (n > 0) text.AddChar(digits[--n]);
    return text;
}
