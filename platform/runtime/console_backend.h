// What the console needs from the screen and keyboard below it. The console
// logic (console.cpp) talks only to this interface; the POSIX terminal
// realises it, tests and benchmarks put their own in its place.
#pragma once

#include <stdint.h>

enum class KeyRead : uint8_t {
    Key,    // a key word was delivered
    None,   // nothing (no wait asked, or a break or hang-up needs acting on)
    Gone,   // the keyboard is gone for good: end of input or an input error
    Input,  // input came that made no key (yet); only from ReadKeyUntil
};

class ConsoleBackend {
public:
    // At console start-up: the terminal cursor's 1-based screen position,
    // left as it is when the terminal does not say. The console reads the
    // screen's size after it: a backend may set the rows it learns.
    virtual void Start(uint8_t& column, uint8_t& row) = 0;
    // Shows the displayed video memory and puts the terminal cursor at the
    // console cursor.
    virtual void Paint() = 0;
    // The console scrolled screen rows top..bottom, columns left..right, up
    // by one row (a hint; the memory is what counts).
    virtual void Scrolled(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) = 0;
    virtual void Beep() = 0;
    // Takes in typed keys without waiting (and notices Ctrl-C among them).
    virtual void Poll() = 0;
    virtual bool KeyWaiting() = 0;
    // One key word (scan code high, character low); waits when `wait`.
    // Ctrl-Break is signalled (events.h), never delivered as a key.
    virtual KeyRead ReadKey(uint16_t& key, bool wait) = 0;
    // As ReadKey with a wait that also ends (None) once the BIOS tick count
    // reaches untilTick, and (Input) when bytes came that made no key. The
    // wait sleeps: no wake-up before one of those or a signal.
    virtual KeyRead ReadKeyUntil(uint16_t& key, uint32_t untilTick) {
        (void)untilTick;
        return ReadKey(key, true);
    }
    virtual void DiscardKeys() = 0;
    // Every byte run the console shows, as it is shown (a tap for tests).
    virtual void Shown(const uint8_t* bytes, int count) = 0;
    // Leaves the terminal as it was found, apart from what was drawn.
    virtual void Stop() = 0;

protected:
    ~ConsoleBackend() = default;
};

// The backend the console uses; nullptr selects the platform's own. Returns
// the one it replaces. Takes effect at the next ConsoleStartup.
ConsoleBackend* SetConsoleBackend(ConsoleBackend* backend);
ConsoleBackend* CurrentConsoleBackend();
// Puts backend in the place of the one in use, from now on (no new start-up:
// it takes over a started console); returns the one it replaced.
ConsoleBackend* ReplaceConsoleBackend(ConsoleBackend& backend);

// The platform's own backend (the POSIX terminal).
ConsoleBackend& PlatformConsoleBackend();

// A moment of the CPU given up while a key is awaited from more than one
// source (the mirror's caller and the local keyboard): the platform's own
// idle call, returning at the latest after about a timer tick, at once when
// local input comes.
void PlatformIdleSlice();
