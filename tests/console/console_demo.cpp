// A small program on the console for trying it in a terminal and for the
// end-to-end tests: it reads lines and shows each one's bytes in hex.
//   --clear   clear the window first
//   --bar     a status row stored straight into video memory at row 1, the
//             window from row 3 down
// The line "quit" ends it with exit code 0.
#include <string.h>

#include "platform/hosted/startup.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/process.h"

namespace {

void Hex(uint8_t b, PString& out) {
    const char* digits = "0123456789ABCDEF";
    out.AddChar(static_cast<uint8_t>(digits[b >> 4]));
    out.AddChar(static_cast<uint8_t>(digits[b & 15]));
}

void StatusBar() {
    const char* text = " STATUS \xFE bar stored into video memory";
    for (int x = 0; x < video.columns; ++x) {
        const uint8_t ch = x < static_cast<int>(strlen(text)) ? static_cast<uint8_t>(text[x]) : ' ';
        VideoPoke(kColourTextSegment, static_cast<uint16_t>(x * 2), ch);
        VideoPoke(kColourTextSegment, static_cast<uint16_t>(x * 2 + 1), 0x1F);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ProcessStartup();
    VideoInit();
    ConsoleStartup();
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--bar") == 0) {
            StatusBar();
            SetWindow(1, 3, console.screenColumns, console.screenRows);
        }
        if (strcmp(argv[i], "--clear") == 0) ClearWindow();
    }
    WriteLine("Console demo: type lines, \"quit\" ends.");
    for (;;) {
        WriteText("\xD6 Line:");
        PString line;
        ReadLine(line);
        if (line.Equals("quit")) {
            WriteLine("bye");
            Halt(0);
        }
        PString shown;
        shown.Add("[");
        for (int i = 1; i <= line.Length(); ++i) Hex(line.At(i), shown);
        shown.Add("]");
        WriteLine(shown);
    }
}
