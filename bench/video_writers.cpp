// The cell writers the tests use (tests/videoprobe/writers.h): time per
// cell without the snow check, and time and status-port reads per cell with
// it on the emulated CGA.
#include <chrono>
#include <cstdio>

#include "platform/hosted_pc/video_bios.h"
#include "platform/hosted_pc/video_memory.h"
#include "tests/videoprobe/writers.h"
#include "videoprobe/videoprobe.h"

namespace {

struct Figure {
    double nsPerCell;
    double readsPerCell;
};

template <typename Write>
Figure Measure(VideoAdapter adapter, uint32_t cellsPerCall, int calls, Write write) {
    video = VideoState{};
    SelectVideoAdapter(adapter, 3);
    ProbeVideo();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) write(i);
    const auto end = std::chrono::steady_clock::now();
    const double cells = double(cellsPerCall) * calls;
    const double ns = std::chrono::duration<double, std::nano>(end - start).count();
    return {ns / cells, videoBios.statusReads / cells};
}

}  // namespace

int main() {
    PString row;
    for (int i = 0; i < 80; ++i) row.AddChar(static_cast<uint8_t>('A' + i % 26));
    const int calls = 20000;
    std::printf("%-16s %-5s %10s %12s\n", "writer", "card", "ns/cell", "reads/cell");
    for (VideoAdapter a : {VideoAdapter::Vga, VideoAdapter::Cga}) {
        const char* card = a == VideoAdapter::Vga ? "vga" : "cga";
        const Figure attr = Measure(a, 80, calls, [&](int i) { WriteTextAttr(row, uint8_t(1 + i % 25), 1, 0x1F); });
        std::printf("%-16s %-5s %10.2f %12.2f\n", "WriteTextAttr", card, attr.nsPerCell, attr.readsPerCell);
        const Figure paint = Measure(a, 80, calls, [&](int i) { PaintAttr(80, uint8_t(1 + i % 25), 1, 0x4E); });
        std::printf("%-16s %-5s %10.2f %12.2f\n", "PaintAttr", card, paint.nsPerCell, paint.readsPerCell);
        static uint8_t buffer[160];
        const Figure copy = Measure(a, 80, calls, [&](int i) {
            CopyFromScreen(FarPtr{0xB800, uint16_t((i % 25) * 160)}, FarAddress(buffer), 80);
        });
        std::printf("%-16s %-5s %10.2f %12.2f\n", "CopyFromScreen", card, copy.nsPerCell, copy.readsPerCell);
    }
    return 0;
}
