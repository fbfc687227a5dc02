#include "form/form.h"

#include "platform/runtime/console.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/session_end.h"

Application answers;

namespace {

constexpr const char* kTitle = "               V e l m o r  T e s h  A p p l y  v 1 . o";

constexpr const char* kLogo[] = {
    "     __    __  _______  __       ___    ___   ______   _______   ,.-",
    "     \\ \\  / / |  _____||  |     |   \\  /   | /  __  \\ |  __   \\   .:l|l:.-",
    "      \\ \\/ /  |  __|_  |  |     | |\\ \\/ /| ||  |  |  ||  |_/  /   :l\xA1l:`  ",
    "       \\  /   |  |____ |  |____ | | \\  / | ||  |__|  ||  | \\  \\   `:|\xA6|:. ",
    "        \\/    |_______||_______||_|  \\/  |_| \\______/ |__|  \\__\\   `\xD6\xBD!]-`",
};

constexpr const char* kCredits = "                 Code: Corvalen   Gfx: Corvalen";

struct Question {
    const char* prompt;
    PString Application::*answer;
};
constexpr Question kQuestions[] = {
    {"\xD6 Handle:", &Application::handle},
    {"\xD6 Nombre:", &Application::nombre},
    {"\xD6 Tel...:", &Application::tel},
    {"\xD6 Board.:", &Application::board},
    {"\xD6 Grupos:", &Application::grupos},
    {"\xD6 Oficio:", &Application::oficio},
    {"\xD6 Razones por las que te queres adherir a ZVK:", &Application::razones},
    {"\xD6 Otros.:", &Application::otros},
};

constexpr const char* kThanks = "\xAF Your Apply has saved. Wait for response. \xAF";
constexpr const char* kSignOff = "  Velmo Staff.";

}  // namespace

void RunApplicationForm() {
    ClearWindow();
    WriteLine(kTitle);
    CheckIo();
    for (const char* line : kLogo) {
        WriteLine(line);
        CheckIo();
    }
    WriteLine(kCredits);
    CheckIo();
    WriteChar(' ');
    WriteLine();
    CheckIo();
    // The prompt is a whole line, so each answer is typed at the start of
    // the row below it.
    for (const Question& q : kQuestions) {
        WriteLine(q.prompt);
        CheckIo();
        ReadLine(answers.*q.answer);
        CheckIo();
    }
    AppendApplication(answers);
    NoteSessionEnd(SessionEnd::Saved);
    WriteLine(kThanks);
    CheckIo();
    WriteLine(kSignOff);
    CheckIo();
    Halt(0);
}
