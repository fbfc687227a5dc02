// The door's session of door_session.h in the VT profile, written out for
// an emulator outside the tree to replay (vt_emulator_check.py):
//   S columns rows terminal-rows
//   then for each paint: D x y code-point attribute, one line for each cell
//   of video memory that changed since the last paint (all at the first),
//   C x y for the cursor, and P followed by the paint's bytes in hex.
//   paint_trace COLUMNS ROWS ANSWER_LENGTH HEIGHT_KNOWN EXTRA_ROWS BAR
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/console/door_session.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: paint_trace COLUMNS ROWS ANSWER_LENGTH HEIGHT_KNOWN EXTRA_ROWS BAR\n");
        return 2;
    }
    DoorSessionSetup setup;
    setup.columns = std::atoi(argv[1]);
    setup.rows = std::atoi(argv[2]);
    setup.answerLength = std::atoi(argv[3]);
    const int extra = std::atoi(argv[5]);
    setup.bar = std::atoi(argv[6]) != 0;
    // A terminal that told its height told its width too.
    if (std::atoi(argv[4]) != 0) {
        setup.caps.rows = static_cast<uint16_t>(setup.rows + extra);
        setup.caps.columns = static_cast<uint16_t>(setup.columns);
    }
    std::printf("S %d %d %d\n", setup.columns, setup.rows, setup.rows + extra);
    std::vector<int> shown(static_cast<size_t>(setup.columns * setup.rows), -1);
    RunDoorSession(setup, [&](const std::string& bytes) {
        for (int y = 1; y <= setup.rows; ++y) {
            for (int x = 1; x <= setup.columns; ++x) {
                const uint8_t* m = VideoDisplayMemory() + (y - 1) * VideoRowBytes() + (x - 1) * 2;
                const int cell = m[0] | m[1] << 8;
                int& was = shown[static_cast<size_t>((y - 1) * setup.columns + (x - 1))];
                if (was == cell) continue;
                was = cell;
                std::printf("D %d %d %x %x\n", x, y, static_cast<unsigned>(Cp437ToUnicode(m[0])), m[1]);
            }
        }
        std::printf("C %d %d\nP ", console.cursorX, console.cursorY);
        for (unsigned char c : bytes) std::printf("%02x", c);
        std::printf("\n");
    });
    return 0;
}
