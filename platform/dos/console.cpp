// The console backend on the PC itself: the console draws straight into the
// text page (video.cpp), so painting only moves the BIOS cursor; keys come
// from the keyboard BIOS (int 16h), Ctrl-Break from the int 1Bh and int 23h
// handlers. A key wait gives the time slice away, so a multitasker running
// other nodes does not lose the CPU to this one's idle loop.
#include "platform/dos/machine.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"
#include "platform/runtime/key_wait.h"

namespace {

constexpr uint16_t kBreakKey = 0x0000;  // what the BIOS stores for Ctrl-Break

class DosConsole final : public ConsoleBackend {
public:
    void Start(uint8_t& column, uint8_t& row) override {
        // 0040:0096 bit 4: a 101/102-key keyboard, read with AH=10h/11h.
        enhanced_ = (FarPeek8(0x0040, 0x0096) & 0x10) != 0;
        Registers r;
        r.ax = 0x0300;
        DosCall(0x10, r);
        column = static_cast<uint8_t>(Lo(r.dx) + 1);
        row = static_cast<uint8_t>(Hi(r.dx) + 1);
    }

    // The cursor is set at every paint: BIOS output of others (a FOSSIL
    // driver's local screen calls, the beep) moves it too.
    void Paint() override {
        Registers r;
        r.ax = 0x0200;
        r.dx = Word(static_cast<uint8_t>(console.cursorY - 1), static_cast<uint8_t>(console.cursorX - 1));
        DosCall(0x10, r);
    }

    void Scrolled(uint8_t, uint8_t, uint8_t, uint8_t) override {}

    // The BIOS teletype call sounds BEL without drawing or moving.
    void Beep() override {
        Registers r;
        r.ax = 0x0E07;
        DosCall(0x10, r);
    }

    void Poll() override {
        if (dosMachine.breakSeen) {
            dosMachine.breakSeen = 0;
            SignalBreak();
        }
    }

    bool KeyWaiting() override { return TakeControlKeys(); }

    KeyRead ReadKey(uint16_t& key, bool wait) override {
        for (;;) {
            if (TakeControlKeys()) {
                Registers r;
                r.ax = enhanced_ ? 0x1000 : 0x0000;
                DosCall(0x16, r);
                key = Plain(r.ax);
                return KeyRead::Key;
            }
            if (BreakPending() || CallerGone() || !wait) return KeyRead::None;
            GiveUpTimeSlice();
        }
    }

    // The same wait, given up once the tick count reaches untilTick.
    KeyRead ReadKeyUntil(uint16_t& key, uint32_t untilTick) override {
        for (;;) {
            if (TakeControlKeys()) return ReadKey(key, false);
            if (BreakPending() || CallerGone() || TicksUntil(BiosTickCount(), untilTick) == 0) return KeyRead::None;
            GiveUpTimeSlice();
        }
    }

    void DiscardKeys() override {
        while (Peek() != 0xFFFF) Take();
    }

    void Shown(const uint8_t*, int) override {}
    void Stop() override {}

private:
    // The next key without taking it; FFFFh when there is none.
    uint16_t Peek() {
        Registers r;
        r.ax = enhanced_ ? 0x1100 : 0x0100;
        DosCall(0x16, r);
        return (r.flags & kZeroFlag) != 0 ? 0xFFFF : r.ax;
    }

    void Take() {
        Registers r;
        r.ax = enhanced_ ? 0x1000 : 0x0000;
        DosCall(0x16, r);
    }

    // Takes the Ctrl-Break word and Ctrl-C out of the queue (they are the
    // break, never keys) and says whether a real key is next.
    bool TakeControlKeys() {
        Poll();
        for (;;) {
            const uint16_t k = Peek();
            if (k == 0xFFFF) return false;
            if (k != kBreakKey && Lo(k) != 0x03) return true;
            Take();
            SignalBreak();
        }
    }

    // The enhanced calls mark the grey keys with E0h in the character byte;
    // they are keys without a character, as on the older keyboard.
    static uint16_t Plain(uint16_t k) {
        if (Lo(k) == 0xE0 && Hi(k) != 0) return static_cast<uint16_t>(k & 0xFF00);
        return k;
    }

public:
    // int 2Fh AX=1680h releases the slice under Windows, OS/2 and DESQview
    // (and is ignored elsewhere); int 28h tells resident programs and DOS
    // itself that the program is idle.
    static void GiveUpTimeSlice() {
        Registers r;
        r.ax = 0x1680;
        DosCall(0x2F, r);
        Registers idle;
        DosCall(0x28, idle);
    }

    bool enhanced_ = false;
};

DosConsole dosConsole;

}  // namespace

ConsoleBackend& PlatformConsoleBackend() { return dosConsole; }

void PlatformIdleSlice() { DosConsole::GiveUpTimeSlice(); }
