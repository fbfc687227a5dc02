#include "form/application.h"

#include "platform/runtime/session_end.h"

ApplicationLog applicationLog;

namespace {

// Lines 2 to 17 of a block: a label, then the answer on its own line.
struct LogEntry {
    const char* label;
    PString Application::*answer;
};
constexpr LogEntry kEntries[] = {
    {"Handle:", &Application::handle},   {"Nombre:", &Application::nombre}, {"Tel:", &Application::tel},
    {"Board:", &Application::board},     {"Grupos:", &Application::grupos}, {"Oficio:", &Application::oficio},
    {"Razones:", &Application::razones}, {"Otros:", &Application::otros},
};

constexpr char kRule[] = "-------------------------------------------------------";
static_assert(sizeof kRule - 1 == 55);
constexpr char kEndOpen[] = "- End Of Apply Of: ";
constexpr char kEndClose[] = " -";

constexpr int TextLength(const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// The longest block: every answer as long as a PString holds.
constexpr int LongestBlock() {
    int n = TextLength(kRule) + 2;
    for (const LogEntry& e : kEntries) n += TextLength(e.label) + 2 + PString::capacity + 2;
    return n + TextLength(kEndOpen) + PString::capacity + TextLength(kEndClose) + 2;
}
static_assert(LongestBlock() <= sizeof ApplicationLog{}.block, "a block always fits its buffer");

}  // namespace

void AppendApplication(const Application& application) {
    TextFile& log = applicationLog.file;
    Assign(log, "applys.txt");
    // Created when missing, never truncated, and locked until Close: another
    // node appending at the same moment waits for this block to be whole.
    // The lines collect in the block buffer; the Close writes them in one
    // piece and commits them to the disk, or leaves nothing of them. Any
    // failure stops the run here.
    AppendBlock(log, applicationLog.block, sizeof applicationLog.block);
    CheckIo();
    WriteLn(log, kRule);
    for (const LogEntry& e : kEntries) {
        WriteLn(log, e.label);
        WriteLn(log, application.*e.answer);
    }
    Write(log, kEndOpen);
    Write(log, application.handle);
    WriteLn(log, kEndClose);
    Close(log);
    CheckIo();
    if (log.blockPlaced) NoteSavedAt(log.blockStart);
}
