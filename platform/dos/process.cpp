// Start-up and the end of the process on DOS: the Ctrl-Break (int 1Bh,
// int 23h) and critical-error (int 24h) handlers go in at start-up and the
// old vectors come back on every way out, which all pass PlatformExit.
#include "platform/runtime/process.h"
#include "platform/dos/machine.h"
#include "platform/dos/video.h"
#include "platform/runtime/startup.h"
#ifdef APPLY_DOS_STACK_PROBE
#include "platform/dos/stack_probe.h"
#endif

namespace {

struct SavedVector {
    uint8_t number;
    void (*handler)();
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool saved = false;
};

struct DosVectors {
    SavedVector vectors[3] = {
        {0x1B, DosBreakHandler},
        {0x23, DosBreakHandler},
        {0x24, DosCriticalHandler},
    };
};
DosVectors dosVectors;

void SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
    Registers r;
    r.ax = Word(0x25, number);
    r.dx = offset;
    r.ds = segment;
    r.es = DataSegment();
    DosInterrupt(0x21, &r);
}

void InstallHandlers() {
    for (SavedVector& v : dosVectors.vectors) {
        Registers r;
        r.ax = Word(0x35, v.number);
        DosCall(0x21, r);
        v.segment = r.es;
        v.offset = r.bx;
        v.saved = true;
        if (v.number == 0x1B) {
            dosMachine.savedBreakVector[0] = r.bx;
            dosMachine.savedBreakVector[1] = r.es;
        }
        SetVector(v.number, CodeSegment(), static_cast<uint16_t>(reinterpret_cast<uint32_t>(v.handler)));
    }
}

void RestoreHandlers() {
    for (SavedVector& v : dosVectors.vectors) {
        if (!v.saved) continue;
        SetVector(v.number, v.segment, v.offset);
        v.saved = false;
    }
}

}  // namespace

void RuntimeStartup(int, char**, char**) {
#ifdef APPLY_DOS_STACK_PROBE
    StackProbeFill();
#endif
    InstallHandlers();
    DosVideoStartup();
}

void PlatformExit(uint8_t exitCode) {
#ifdef APPLY_DOS_STACK_PROBE
    StackProbeReport();
#endif
    RestoreHandlers();
    Registers r;
    r.ax = Word(0x4C, exitCode);
    DosCall(0x21, r);
    __builtin_unreachable();
}
