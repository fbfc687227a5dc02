// Start-up of the emulated video BIOS from the process environment.
#include <stdlib.h>

#include "platform/hosted/startup.h"
#include "platform/hosted_pc/video_bios.h"
#include "platform/hosted_pc/video_memory.h"

namespace {

// APPLY_VIDEO_MODE: one of 0, 1, 2, 3, 7; anything else is ignored.
bool ForcedMode(uint8_t& mode) {
    const char* s = getenv("APPLY_VIDEO_MODE");
    if (s == nullptr || s[0] < '0' || s[0] > '9' || s[1] != '\0') return false;
    const uint8_t m = static_cast<uint8_t>(s[0] - '0');
    if (m > 3 && m != 7) return false;
    mode = m;
    return true;
}

}  // namespace

void VideoBiosStartup() {
    VideoAdapter adapter = VideoAdapter::Vga;
    ParseVideoAdapter(getenv("APPLY_ADAPTER"), adapter);  // unknown names keep vga
    uint8_t mode = DefaultVideoMode(adapter, video.columns);
    ForcedMode(mode);
    SelectVideoAdapter(adapter, mode);
}
