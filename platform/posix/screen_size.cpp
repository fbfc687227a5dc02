// The emulated screen's size on a terminal: APPLY_SCREEN=COLSxROWS, else
// the terminal's height (80 columns), else 80x25.
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/hosted_pc/video_memory.h"
#include "platform/posix/startup.h"

void VideoInit() {
    uint16_t columns = 80, rows = 25;
    if (!ParseScreenSize(getenv("APPLY_SCREEN"), columns, rows)) {
        const int fds[] = {STDOUT_FILENO, STDIN_FILENO};
        for (int fd : fds) {
            struct winsize ws = {};
            if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
                const uint16_t most = MaxScreenRows(columns);
                rows = ws.ws_row > most ? most : ws.ws_row;
                break;
            }
        }
    }
    VideoSetScreen(columns, rows);
}
