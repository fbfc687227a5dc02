// TESTDOS.EXE: checks of the DOS platform layer that only the real 16-bit
// program can make, run in DOSBox by smoke.sh. Each check writes "ok NAME"
// or "FAIL NAME: what" to TESTDOS.TXT; the last line is "end". Started as
// TESTDOS.EXE a  b with SYSTEM set.
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/machine.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/delay.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/events.h"
#include "platform/runtime/process.h"
#include "platform/runtime/pstring.h"
#include "platform/runtime/startup.h"

extern "C" {
void* memcpy(void*, const void*, size_t);
void* memmove(void*, const void*, size_t);
void* memset(void*, int, size_t);
int memcmp(const void*, const void*, size_t);
void ClobberingHandler();
uint32_t IntrKeepsRegisters(Registers* regs);
void IdleHandler();
void MultiplexHandler();
volatile uint16_t idleCalls;
volatile uint16_t releaseCalls;
void MultiplexNext();
void NoWaitHandler();
void NoWaitNext();
void ShareHandler();
void ShareNext();
volatile uint16_t shareRefusals;   // lock calls still to refuse with error 33
volatile uint16_t shareLog[8][4];  // each lock call: AX, CX, DX, DI
volatile uint16_t shareCalls;
void DiskHandler();
void DiskNext();
volatile uint16_t diskVersion;      // what AH=30h answers in AX (minor in AH)
volatile uint16_t diskCommitFails;  // AH=68h answers error 1
volatile uint16_t diskFree[3];      // what AH=36h answers: AX, BX, CX
volatile uint16_t diskFreeDx;       // DX of the last AH=36h call
volatile uint8_t diskLog[8];        // AH of each call of 30h, 36h, 3Eh, 45h, 68h
volatile uint16_t diskCalls;
}

// An interrupt handler that changes the upper halves of every 32-bit
// register and the 16-bit registers it answers in, as some BIOS code does.
asm(R"(
        .code16
        .section .text.ClobberingHandler,"ax",@progbits
        .globl ClobberingHandler
ClobberingHandler:
        movl    $0xDEAD0001, %eax
        movl    $0xDEAD0002, %ebx
        movl    $0xDEAD0003, %ecx
        movl    $0xDEAD0004, %edx
        movl    $0xDEAD0005, %esi
        movl    $0xDEAD0006, %edi
        movl    $0xDEAD0007, %ebp
        iretw

// int 28h while the console waits for a key: counted, and the first call
// types a key (int 16h AH=05h), which ends the wait.
        .section .text.IdleHandler,"ax",@progbits
        .globl IdleHandler
IdleHandler:
        pushw   %ds
        movw    %cs:dosDataSegment, %ds
        incw    idleCalls
        cmpw    $1, idleCalls
        jne     1f
        pushw   %ax
        pushw   %cx
        movw    $0x1E61, %cx            // 'a'
        movb    $0x05, %ah
        int     $0x16
        popw    %cx
        popw    %ax
1:      popw    %ds
        iretw

// int 2Fh: AX=1680h (release the time slice) is counted and answered as
// done (AL=0); every other call goes on to the handler before.
        .section .text.MultiplexHandler,"ax",@progbits
        .globl MultiplexHandler
MultiplexHandler:
        cmpw    $0x1680, %ax
        jne     1f
        pushw   %ds
        movw    %cs:dosDataSegment, %ds
        incw    releaseCalls
        popw    %ds
        movb    $0, %al
        iretw
1:      ljmpw   *%cs:MultiplexNext

// The handler before (offset, segment), in the code segment, where the
// jump above finds it whatever DS is.
        .globl MultiplexNext
MultiplexNext:
        .word   0, 0

// int 15h of a BIOS without the wait call: AH=86h answers carry set (and
// interrupts on, as a BIOS returning with RETF 2 leaves them); every other
// call goes on to the handler before.
        .section .text.NoWaitHandler,"ax",@progbits
        .globl NoWaitHandler
NoWaitHandler:
        cmpb    $0x86, %ah
        jne     1f
        sti
        stc
        lretw   $2
1:      ljmpw   *%cs:NoWaitNext
        .globl NoWaitNext
NoWaitNext:
        .word   0, 0

// int 21h as SHARE and a failing drive make it, for the calls the checks
// make: AH=5Ch (lock, unlock) is logged and refused with error 33
// (lock violation) while shareRefusals lasts, then done; AX=4400h with
// BX=7777h meets a critical error: int 24h with DI = 2 (drive not ready),
// then error 83 (failed by the critical-error handler). Every other call
// goes on to DOS.
        .section .text.ShareHandler,"ax",@progbits
        .globl ShareHandler
ShareHandler:
        cmpb    $0x5C, %ah
        je      .Lshare
        cmpw    $0x4400, %ax
        jne     .Lshare_next
        cmpw    $0x7777, %bx
        jne     .Lshare_next
        pushw   %di
        movw    $0x0002, %di
        int     $0x24
        popw    %di
        movw    $83, %ax
        jmp     .Lshare_fail
.Lshare:
        pushw   %ds
        pushw   %bx
        movw    %cs:dosDataSegment, %ds
        movw    shareCalls, %bx
        cmpw    $8, %bx
        jae     1f
        shlw    $3, %bx
        movw    %ax, shareLog(%bx)
        movw    %cx, shareLog+2(%bx)
        movw    %dx, shareLog+4(%bx)
        movw    %di, shareLog+6(%bx)
1:      incw    shareCalls
        cmpw    $0, shareRefusals
        je      2f
        decw    shareRefusals
        popw    %bx
        popw    %ds
        movw    $33, %ax
        jmp     .Lshare_fail
2:      popw    %bx
        popw    %ds
        sti
        clc
        lretw   $2
.Lshare_fail:
        sti
        stc
        lretw   $2
.Lshare_next:
        ljmpw   *%cs:ShareNext
        .globl ShareNext
ShareNext:
        .word   0, 0

// int 21h as DOS versions and drives answer the calls of a commit and of the
// room check: AH=30h gives diskVersion; AH=68h succeeds (or fails with
// error 1 while diskCommitFails is set); AH=36h gives diskFree; each of
// these, and AH=45h and 3Eh (which go on to DOS), is logged by its AH.
        .section .text.DiskHandler,"ax",@progbits
        .globl DiskHandler
DiskHandler:
        cmpb    $0x30, %ah
        je      .Ldisk_log
        cmpb    $0x36, %ah
        je      .Ldisk_log
        cmpb    $0x3E, %ah
        je      .Ldisk_log
        cmpb    $0x45, %ah
        je      .Ldisk_log
        cmpb    $0x68, %ah
        jne     .Ldisk_next
.Ldisk_log:
        pushw   %ds
        pushw   %bx
        movw    %cs:dosDataSegment, %ds
        movw    diskCalls, %bx
        cmpw    $8, %bx
        jae     1f
        movb    %ah, diskLog(%bx)
1:      incw    diskCalls
        cmpb    $0x30, %ah
        je      .Ldisk_version
        cmpb    $0x36, %ah
        je      .Ldisk_free
        cmpb    $0x68, %ah
        je      .Ldisk_commit
        popw    %bx
        popw    %ds
.Ldisk_next:
        ljmpw   *%cs:DiskNext
.Ldisk_version:
        movw    diskVersion, %ax
        popw    %bx
        popw    %ds
        iretw
.Ldisk_free:
        movw    %dx, diskFreeDx
        movw    diskFree, %ax
        movw    diskFree+4, %cx
        movw    diskFree+2, %bx
        addw    $2, %sp                 // BX as answered, not as saved
        popw    %ds
        iretw
.Ldisk_commit:
        cmpw    $0, diskCommitFails
        popw    %bx
        popw    %ds
        je      2f
        movw    $1, %ax
        sti
        stc
        lretw   $2
2:      sti
        clc
        lretw   $2
        .globl DiskNext
DiskNext:
        .word   0, 0

// uint32_t IntrKeepsRegisters(Registers* regs): int 60h through
// DosInterrupt with known values in EBX, ESI, EDI and EBP; returns 0 when
// all four come back unchanged, else the first one that did not.
        .section .text.IntrKeepsRegisters,"ax",@progbits
        .globl IntrKeepsRegisters
IntrKeepsRegisters:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        movl    20(%esp), %eax
        movl    $0x77778888, %ebx
        movl    $0x11112222, %esi
        movl    $0x33334444, %edi
        movl    $0x55556666, %ebp
        pushl   %eax
        pushl   $0x60
        calll   DosInterrupt
        addl    $8, %esp
        movl    %ebx, %eax
        cmpl    $0x77778888, %ebx
        jne     1f
        movl    %esi, %eax
        cmpl    $0x11112222, %esi
        jne     1f
        movl    %edi, %eax
        cmpl    $0x33334444, %edi
        jne     1f
        movl    %ebp, %eax
        cmpl    $0x55556666, %ebp
        jne     1f
        xorl    %eax, %eax
1:      popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl
)");

namespace {

struct Report {
    DosHandle handle = 0;
    bool open = false;
};
Report report;

void Put(const PString& line) {
    if (!report.open) return;
    uint16_t done = 0;
    DosWrite(report.handle, line.Data(), static_cast<uint16_t>(line.Length()), done);
    DosWrite(report.handle, "\r\n", 2, done);
}

void AddHex(PString& s, uint32_t v) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) s.AddChar(static_cast<uint8_t>(kHex[(v >> shift) & 0xF]));
}

void Check(const char* name, bool ok, const char* what = "", uint32_t value = 0) {
    PString line(ok ? "ok " : "FAIL ");
    line.Add(name);
    if (!ok) {
        line.Add(": ");
        line.Add(what);
        line.Add(" ");
        AddHex(line, value);
    }
    Put(line);
}

void MemoryRoutines() {
    uint8_t a[32], b[32];
    for (int i = 0; i < 32; ++i) a[i] = static_cast<uint8_t>(i);
    memmove(a + 4, a, 20);  // overlapping, destination above: copied from the top
    bool up = true;
    for (int i = 0; i < 20; ++i) up = up && a[4 + i] == i;
    Check("memmove-up", up && a[0] == 0 && a[3] == 3 && a[24] == 24);
    for (int i = 0; i < 32; ++i) a[i] = static_cast<uint8_t>(i);
    memmove(a, a + 4, 20);  // destination below
    bool down = true;
    for (int i = 0; i < 20; ++i) down = down && a[i] == i + 4;
    Check("memmove-down", down && a[20] == 20);
    memset(b, 0x5A, sizeof b);
    memset(b + 8, 0, 3);
    Check("memset", b[7] == 0x5A && b[8] == 0 && b[10] == 0 && b[11] == 0x5A && b[31] == 0x5A);
    memcpy(a, b, 32);
    Check("memcpy-memcmp", memcmp(a, b, 32) == 0 && a[9] == 0 && a[31] == 0x5A);
    b[5] = 0x01;
    Check("memcmp-order", memcmp(a, b, 32) > 0 && memcmp(b, a, 32) < 0 && memcmp(a, b, 5) == 0);
}

// volatile: the divisions are made at run time by the helpers.
void Int64Helpers() {
    volatile uint64_t big = 0xFFFFFFFFFFFFFFFFull, ten = 10, big2 = 0x123456789ABCDEF0ull, d2 = 0x1FFFFFFFFull;
    volatile int64_t neg = -1000000000007ll, seven = 7;
    Check("udiv64", big / ten == 1844674407370955161ull && big % ten == 5);
    Check("udiv64-wide-divisor", big2 / d2 == 0x091A2B3C && big2 % d2 == 0xA3D70A2Cull);
    Check("sdiv64", neg / seven == -142857142858ll && neg % seven == -1);
    volatile int shift = 40;
    Check("shift64", (big2 << shift) == 0xBCDEF00000000000ull && (big2 >> shift) == 0x123456ull &&
                         (static_cast<int64_t>(0x8000000000000000ull) >> shift) == -8388608ll);
}

void InterruptStub() {
    // int 60h is a user vector; it is put back afterwards.
    Registers get;
    get.ax = 0x3560;
    DosCall(0x21, get);
    Registers set;
    set.ax = 0x2560;
    set.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(&ClobberingHandler));
    set.ds = CodeSegment();
    DosInterrupt(0x21, &set);

    Registers r;
    const uint32_t changed = IntrKeepsRegisters(&r);
    Check("intr-keeps-32-bit-registers", changed == 0, "changed", changed);
    Check("intr-returns-16-bit-registers", r.ax == 0x0001 && r.bx == 0x0002 && r.si == 0x0005 && r.bp == 0x0007, "ax",
          r.ax);

    Registers back;
    back.ax = 0x2560;
    back.dx = get.bx;
    back.ds = get.es;
    DosInterrupt(0x21, &back);
}

void Handlers() {
    // Ctrl-Break as the keyboard BIOS raises it.
    Registers r;
    DosCall(0x1B, r);
    PlatformConsoleBackend().Poll();
    Check("ctrl-break-reaches-the-runtime", BreakPending());
    runtimeEvents.breakPending = false;

    // A critical error as DOS raises it: the code in DI's low byte, the
    // answer Fail in AL.
    dosMachine.criticalSeen = 0;
    Registers c;
    c.ax = 0x3800;  // AH: Fail allowed, disk write
    c.di = 0x0002;  // drive not ready
    DosCall(0x24, c);
    const uint8_t seen = dosMachine.criticalSeen, code = dosMachine.criticalCode;  // before the report's own DOS calls
    Check("critical-error-answers-fail", Lo(c.ax) == 3, "al", Lo(c.ax));
    Check("critical-error-code-recorded", seen == 1 && code == 2, "code", code);

    // Where DOS allows only Abort, the answer is Abort, and int 1Bh is the
    // one from before start-up again (DOS ends the program without it).
    const uint16_t hookedOffset = FarPeek16(0, 0x6C), hookedSegment = FarPeek16(0, 0x6E);
    Registers a;
    a.ax = 0x0000;  // AH: only Abort allowed
    a.di = 0x0002;
    DosCall(0x24, a);
    const uint16_t offset = FarPeek16(0, 0x6C), segment = FarPeek16(0, 0x6E);
    FarPoke16(0, 0x6C, hookedOffset);  // the program goes on: its own handler back
    FarPoke16(0, 0x6E, hookedSegment);
    Check("critical-error-without-fail-aborts", Lo(a.ax) == 2, "al", Lo(a.ax));
    Check("critical-error-abort-restores-int-1b",
          offset == dosMachine.savedBreakVector[0] && segment == dosMachine.savedBreakVector[1] &&
              segment != CodeSegment(),
          "segment", segment);
}

// Sets vector `number` to `handler` in this code segment; returns the one
// before as segment:offset.
uint32_t Hook(uint8_t number, void (*handler)()) {
    Registers get;
    get.ax = Word(0x35, number);
    DosCall(0x21, get);
    Registers set;
    set.ax = Word(0x25, number);
    set.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(handler));
    set.ds = CodeSegment();
    DosInterrupt(0x21, &set);
    return (uint32_t{get.es} << 16) | get.bx;
}

// Hook for a handler that goes on to the one before through a far jump at
// `next` (two words in this code segment, offset then segment), which is
// set to the vector before; returns it.
uint32_t HookChained(uint8_t number, void (*handler)(), void (*next)()) {
    const uint32_t old = Hook(number, handler);
    const uint16_t at = static_cast<uint16_t>(reinterpret_cast<uint32_t>(next));
    FarPoke16(CodeSegment(), at, static_cast<uint16_t>(old & 0xFFFF));
    FarPoke16(CodeSegment(), static_cast<uint16_t>(at + 2), static_cast<uint16_t>(old >> 16));
    return old;
}

void Unhook(uint8_t number, uint32_t vector) {
    Registers set;
    set.ax = Word(0x25, number);
    set.dx = static_cast<uint16_t>(vector & 0xFFFF);
    set.ds = static_cast<uint16_t>(vector >> 16);
    DosInterrupt(0x21, &set);
}

// A key wait gives the time slice away (int 2Fh AX=1680h, int 28h) until a
// key comes.
void KeyWait() {
    ConsoleBackend& console = PlatformConsoleBackend();
    uint8_t column = 0, row = 0;
    console.Start(column, row);
    console.DiscardKeys();
    const uint32_t oldIdle = Hook(0x28, IdleHandler);
    const uint32_t oldMultiplex = HookChained(0x2F, MultiplexHandler, MultiplexNext);
    idleCalls = 0;
    releaseCalls = 0;
    uint16_t key = 0;
    const KeyRead got = console.ReadKey(key, true);
    Unhook(0x2F, oldMultiplex);
    Unhook(0x28, oldIdle);
    Check("key-wait-ends-with-the-key", got == KeyRead::Key && key == 0x1E61, "key", key);
    Check("key-wait-releases-the-time-slice", releaseCalls >= 1 && idleCalls >= 1, "calls",
          (uint32_t{releaseCalls} << 16) | idleCalls);
}

void FarAddresses() {
    static uint8_t cell = 0x42;
    const FarPtr p = FarAddress(&cell);
    Check("far-address-round-trip",
          p.segment == DataSegment() && NearPointer(p) == &cell && FarPeek8(p.segment, p.offset) == 0x42);
    Check("near-pointer-of-other-segment", NearPointer(FarPtr{0xB800, 0}) == nullptr);
}

void ArgumentsAndEnvironment() {
    PString tail;
    DosCommandTail(tail);
    Check("command-tail", tail.Equals(" a  b"), "length", static_cast<uint32_t>(tail.Length()));
    PString entry;
    bool found = false;
    for (int i = 0; DosEnvironmentEntry(i, entry); ++i) found = found || entry.Equals("SYSTEM=C:\\");
    Check("environment", found);
}

void TimeAndMemory() {
    const uint32_t before = BiosTickCount();
    BiosDelay(330);  // 6 ticks
    const uint32_t after = BiosTickCount();
    Check("delay-and-ticks", after - before >= 5 && after - before <= 12, "ticks", after - before);
    // The same pause on a BIOS without int 15h AH=86h: the tick count.
    const uint32_t oldWait = HookChained(0x15, NoWaitHandler, NoWaitNext);
    const uint32_t start = BiosTickCount();
    BiosDelay(330);
    const uint32_t end = BiosTickCount();
    Unhook(0x15, oldWait);
    Check("delay-without-the-bios-wait", end - start >= 5 && end - start <= 12, "ticks", end - start);
    const uint32_t free = FreeHeapBytes();
    Check("free-memory", free > 100000 && free < 655360, "bytes", free);
}

void Files() {
    DosHandle h = 0;
    const PString name("LOCK.TMP");
    Check("open-or-create", DosOpenForAppend(name, kOpenReadWrite, h) == kDosOk);
    bool locked = true;
    // DOSBox has no SHARE: the lock call answers error 1, which means no lock.
    Check("lock-without-share", DosLockFile(h, locked) == kDosOk && !locked);
    uint16_t done = 0;
    Check("write", DosWrite(h, "abc", 3, done) == kDosOk && done == 3);
    uint32_t at = 0;
    Check("seek-back-from-end", DosSeek(h, kSeekEnd, -2, at) == kDosOk && at == 1, "at", at);
    Check("cut", DosWrite(h, "", 0, done) == kDosOk && DosSeek(h, kSeekEnd, 0, at) == kDosOk && at == 1, "at", at);
    Check("close", DosClose(h) == kDosOk);
    Check("close-twice-is-6", DosClose(h) == kDosInvalidHandle);
    Check("missing-file-is-2", DosOpen(PString("NOFILE.TMP"), kOpenRead, h) == kDosFileNotFound);
    Check("missing-path-is-3", DosOpen(PString("NODIR\\X.TMP"), kOpenRead, h) == kDosPathNotFound);
}

// The append lock as SHARE answers it, and a critical error's number.
void ShareAndCriticalErrors() {
    DosHandle h = 0;
    if (DosOpenForAppend(PString("SHARE.TMP"), kOpenReadWrite, h) != kDosOk) return Check("share-open", false);
    const uint32_t old = HookChained(0x21, ShareHandler, ShareNext);
    shareCalls = 0;
    shareRefusals = 2;  // another node holds the lock for two tries
    bool locked = false;
    const uint16_t lockError = DosLockFile(h, locked);
    const uint16_t closeError = DosClose(h);
    uint16_t info = 0;
    const uint16_t critical = DosDeviceInfo(0x7777, info);
    const uint16_t calls = shareCalls;
    uint16_t log[4][4] = {};
    for (int i = 0; i < 4 && i < calls; ++i)
        for (int j = 0; j < 4; ++j) log[i][j] = shareLog[i][j];
    Unhook(0x21, old);

    Check("share-lock-waits-out-a-holder", lockError == kDosOk && locked, "error", lockError);
    // Three lock calls (two refused), then the unlock before the close.
    Check("share-lock-calls", calls == 4 && log[0][0] == 0x5C00 && log[2][0] == 0x5C00 && log[3][0] == 0x5C01, "calls",
          calls);
    // One byte at 7FFFFFFFh, far past any data.
    Check("share-lock-region",
          log[0][1] == 0x7FFF && log[0][2] == 0xFFFF && log[0][3] == 1 && log[3][1] == 0x7FFF && log[3][2] == 0xFFFF &&
              log[3][3] == 1,
          "cx", log[0][1]);
    Check("share-close", closeError == kDosOk, "error", closeError);
    Check("critical-error-is-150-plus-its-code", critical == kDosDriveNotReady, "error", critical);
}

// The calls a commit makes under each DOS version: 68h from 3.30 on (and
// 45h with 3Eh where 68h is not answered), 45h with 3Eh before; the handle
// stays open either way.
void Commit() {
    DosHandle h = 0;
    if (DosOpenForAppend(PString("COMMIT.TMP"), kOpenReadWrite, h) != kDosOk) return Check("commit-open", false);
    Check("commit-as-dos-answers", DosCommit(h) == kDosOk);
    const uint32_t old = HookChained(0x21, DiskHandler, DiskNext);
    struct Case {
        const char* name;
        uint16_t version;  // AH minor, AL major
        bool commitFails;
        uint8_t calls[3];  // AH of each call after the version's
    } cases[] = {
        {"commit-dos-5-uses-68h", 0x0005, false, {0x68, 0, 0}},
        {"commit-dos-3.30-uses-68h", 0x1E03, false, {0x68, 0, 0}},
        {"commit-dos-3.20-closes-a-duplicate", 0x1403, false, {0x45, 0x3E, 0}},
        {"commit-without-68h-closes-a-duplicate", 0x0005, true, {0x68, 0x45, 0x3E}},
    };
    uint16_t results[4] = {}, counts[4] = {};
    uint8_t logs[4][4] = {};
    for (int i = 0; i < 4; ++i) {
        diskVersion = cases[i].version;
        diskCommitFails = cases[i].commitFails;
        diskCalls = 0;
        results[i] = DosCommit(h);
        counts[i] = diskCalls;
        for (int j = 0; j < 4; ++j) logs[i][j] = diskLog[j];
    }
    uint16_t done = 0;
    const uint16_t written = DosWrite(h, "abc", 3, done);
    Unhook(0x21, old);
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const int want = 1 + (c.calls[1] != 0 ? 1 : 0) + (c.calls[2] != 0 ? 1 : 0) + 1;
        bool same = counts[i] == want && logs[i][0] == 0x30;
        for (int j = 0; j + 1 < want; ++j) same = same && logs[i][j + 1] == c.calls[j];
        Check(c.name, results[i] == kDosOk && same, "calls",
              (uint32_t{counts[i]} << 24) | (uint32_t{logs[i][1]} << 16) | (uint32_t{logs[i][2]} << 8) | logs[i][3]);
    }
    Check("commit-keeps-the-handle", written == kDosOk && done == 3);
    DosClose(h);
}

// Whether a block fits, from the drive's free clusters (36h, for the
// file's own drive) and the rest of the file's last cluster, the file's
// position kept: a 100-byte file on 512-byte clusters has 412 bytes left.
void RoomToAppend() {
    DosHandle h = 0;
    if (DosCreate(PString("ROOM.TMP"), 0, h) != kDosOk) return Check("room-create", false);
    static uint8_t hundred[100];
    uint16_t done = 0;
    DosWrite(h, hundred, sizeof hundred, done);
    uint32_t at = 0;
    DosSeek(h, kSeekStart, 10, at);
    const uint32_t old = HookChained(0x21, DiskHandler, DiskNext);
    struct Case {
        const char* name;
        uint16_t ax, bx, cx;  // sectors per cluster, free clusters, bytes per sector
        uint32_t count;
        bool fits;
    } cases[] = {
        {"room-in-the-last-cluster", 1, 0, 512, 412, true},
        {"room-a-byte-past-the-last-cluster", 1, 0, 512, 413, false},
        {"room-with-one-free-cluster", 1, 1, 512, 924, true},
        {"room-past-the-free-clusters", 1, 1, 512, 925, false},
        {"room-big-clusters", 64, 2, 512, 65536 + 412, true},
        {"room-of-an-unknown-drive", 0xFFFF, 0, 0, 100000, true},
    };
    bool fits[6] = {};
    uint16_t errors = 0, dx = 0;
    for (int i = 0; i < 6; ++i) {
        diskFree[0] = cases[i].ax;
        diskFree[1] = cases[i].bx;
        diskFree[2] = cases[i].cx;
        fits[i] = !cases[i].fits;
        errors |= DosRoomToAppend(h, cases[i].count, fits[i]);
        dx = diskFreeDx;
    }
    Unhook(0x21, old);
    uint32_t still = 0;
    DosSeek(h, kSeekCurrent, 0, still);
    DosClose(h);
    for (int i = 0; i < 6; ++i) Check(cases[i].name, errors == 0 && fits[i] == cases[i].fits, "errors", errors);
    Check("room-asks-the-files-drive", dx == 3, "dl", dx);  // C:
    Check("room-keeps-the-position", still == 10, "at", still);
}

}  // namespace

extern "C" int main(int argc, char** argv, char** envp) {
    RuntimeStartup(argc, argv, envp);
    report.open = DosCreate(PString("TESTDOS.TXT"), 0, report.handle) == kDosOk;
    MemoryRoutines();
    Int64Helpers();
    InterruptStub();
    Handlers();
    KeyWait();
    FarAddresses();
    ArgumentsAndEnvironment();
    TimeAndMemory();
    Files();
    ShareAndCriticalErrors();
    Commit();
    RoomToAppend();
    Put(PString("end"));
    DosClose(report.handle);
    Halt(0);
}
