#include "form/application.h"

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

}  // namespace

void AppendApplication(const Application& application) {
    TextFile& log = applicationLog.file;
    Assign(log, "applys.txt");
    // Created when missing, never truncated, and locked until Close: another
    // node appending at the same moment waits for this block to be whole.
    // An open failure stays pending and stops the run after the first line.
    AppendLocked(log);
    WriteLn(log, kRule);
    CheckIo();
    for (const LogEntry& e : kEntries) {
        WriteLn(log, e.label);
        CheckIo();
        WriteLn(log, application.*e.answer);
        CheckIo();
    }
    Write(log, "- End Of Apply Of: ");
    Write(log, application.handle);
    WriteLn(log, " -");
    CheckIo();
    Close(log);
    CheckIo();
}
