// The command tail at PSP:80h and the environment block at the segment in
// PSP:2Ch, read in place.
#include "platform/dos/machine.h"
#include "platform/runtime/dos.h"

namespace {
constexpr uint16_t kTailOffset = 0x80;
constexpr uint16_t kEnvironmentPointer = 0x2C;
constexpr uint16_t kEnvironmentLimit = 32768;  // the largest block DOS makes
}  // namespace

void DosCommandTail(PString& tail) {
    tail.Clear();
    uint8_t n = FarPeek8(dosMachine.pspSegment, kTailOffset);
    if (n > 127) n = 127;
    for (uint8_t i = 0; i < n; ++i) {
        const uint8_t c = FarPeek8(dosMachine.pspSegment, static_cast<uint16_t>(kTailOffset + 1 + i));
        if (c == 0x0D) break;  // the tail's own end
        tail.AddChar(c);
    }
}

bool DosEnvironmentEntry(int index, PString& entry) {
    entry.Clear();
    if (index < 0) return false;
    const uint16_t segment = FarPeek16(dosMachine.pspSegment, kEnvironmentPointer);
    if (segment == 0) return false;
    uint16_t at = 0;
    for (int i = 0;; ++i) {
        if (at >= kEnvironmentLimit || FarPeek8(segment, at) == 0) return false;  // the empty entry ends it
        if (i == index) break;
        while (at < kEnvironmentLimit && FarPeek8(segment, at) != 0) ++at;
        ++at;
    }
    for (; at < kEnvironmentLimit; ++at) {
        const uint8_t c = FarPeek8(segment, at);
        if (c == 0) break;
        entry.AddChar(c);
    }
    return true;
}
