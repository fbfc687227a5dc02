// The screen's size: APPLY_SCREEN read, and the emulated screen set from it,
// else from the terminal's height (80 columns), else 80x25.
#include "platform/hosted/screen_size.h"

#include <stdlib.h>

#include "platform/hosted/host.h"
#include "platform/hosted/startup.h"
#include "platform/hosted_pc/video_memory.h"

uint16_t MaxScreenRows(uint16_t columns) {
    const uint32_t byMemory = kVideoSegmentBytes / (uint32_t{columns} * 2);
    return static_cast<uint16_t>(byMemory < 255 ? byMemory : 255);
}

bool ParseScreenSize(const char* text, uint16_t& columns, uint16_t& rows) {
    if (text == nullptr) return false;
    const bool fortyOrEighty =
        (text[0] == '4' || text[0] == '8') && text[1] == '0' && (text[2] == 'x' || text[2] == 'X');
    if (!fortyOrEighty) return false;
    uint32_t r = 0;
    int i = 3, digits = 0;
    for (; text[i] >= '0' && text[i] <= '9' && digits < 6; ++i, ++digits) r = r * 10 + (text[i] - '0');
    if (digits == 0 || text[i] != '\0' || r == 0) return false;
    columns = text[0] == '4' ? 40 : 80;
    const uint16_t most = MaxScreenRows(columns);
    rows = static_cast<uint16_t>(r > most ? most : r);
    return true;
}

void VideoInit() {
    uint16_t columns = 80, rows = 25;
    if (!ParseScreenSize(getenv("APPLY_SCREEN"), columns, rows)) {
        if (const uint16_t terminalRows = HostTerminalRows(); terminalRows > 0) {
            const uint16_t most = MaxScreenRows(columns);
            rows = terminalRows > most ? most : terminalRows;
        }
    }
    VideoSetScreen(columns, rows);
}
