// The screen's size: APPLY_SCREEN read, and the emulated screen set from it,
// else from the terminal's height (80 columns), else 80x25; then the rows
// the terminal answers, where APPLY_SCREEN does not say.
#include "platform/hosted/screen_size.h"

#include <stdlib.h>

#include "platform/hosted/host.h"
#include "platform/hosted/startup.h"
#include "platform/hosted_pc/video_memory.h"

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

void ScreenRowsFromTerminal(uint16_t rows) {
    uint16_t columns = 0, fixedRows = 0;
    if (rows == 0 || ParseScreenSize(getenv("APPLY_SCREEN"), columns, fixedRows)) return;
    const uint16_t most = MaxScreenRows(VideoColumns());
    VideoSetRows(rows > most ? most : rows);
}
