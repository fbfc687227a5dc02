#include "platform/runtime/session_end.h"

#include "platform/runtime/process.h"
#include "platform/runtime/settings.h"

namespace {

struct EndNote {
    SessionEnd how = SessionEnd::Unnoted;
    bool saved = false;   // the block was written, whatever came after
    bool placed = false;  // savedAt holds where it begins
    uint32_t savedAt = 0;
};
EndNote endNote;

// How the run ended, saved block or not.
PString EndingText(SessionEnd how, uint8_t exitCode) {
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

}  // namespace

void NoteSessionEnd(SessionEnd how) {
    endNote.how = how;
    if (how == SessionEnd::Saved) endNote.saved = true;
}
SessionEnd NotedSessionEnd() { return endNote.how; }
bool SessionSaved() { return endNote.saved; }

void NoteSavedAt(uint32_t offset) {
    endNote.savedAt = offset;
    endNote.placed = true;
}
bool SavedAt(uint32_t& offset) {
    if (!endNote.placed) return false;
    offset = endNote.savedAt;
    return true;
}

PString SessionEndText(SessionEnd how, uint8_t exitCode, bool saved) {
    if (!saved || (how == SessionEnd::Saved && exitCode == 0)) return EndingText(how, exitCode);
    // Saved, then something else ended the run: a Saved note that is still
    // the latest says nothing of that, the exit code does.
    return Cat("saved, then ", EndingText(how == SessionEnd::Saved ? SessionEnd::Unnoted : how, exitCode));
}

namespace {

struct Name {
    const char* text = "";
};
Name programName;

}  // namespace

void SetProgramName(const char* name) { programName.text = name; }
const char* ProgramName() { return programName.text; }
