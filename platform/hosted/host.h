// What the hosted layer needs of the operating system under it. The hosted
// layer calls no system interface of its own; each operating system's
// backend (platform/posix/) defines these, as the emulated PC's host
// functions (hosted_pc/serial_host.h).
#pragma once

#include <stdint.h>

// Standard error, unbuffered: the whole text in one write, or nothing.
void HostWriteError(const char* text, int count);
// The process's own number, for the serial trace's first note.
long HostProcessId();
// Milliseconds of a clock that only moves forward.
uint32_t HostNowMs();
// The same clock in full milliseconds, for the tick count (hosted/ticks.cpp).
uint64_t HostSteadyMs();
// Milliseconds since midnight of the local time of day (the system's time
// zone, or TZ where set); a leap second stays in the day.
uint64_t HostMsSinceLocalMidnight();

// Rows of the terminal on standard output, else on standard input; 0 when
// neither is a terminal that says.
uint16_t HostTerminalRows();

// The run report's channel: a descriptor inherited from whoever started the
// program. Open: the descriptor is open. Write: all of the text that the
// channel takes, then the channel closed.
bool HostReportChannelOpen(int fd);
void HostReportChannelWrite(int fd, const char* text, int count);

// The caller's terminal: standard input and output.
//
// Output, in the renderer's sink's shape. Bytes the terminal refuses are
// dropped from then on; one that takes none of them for the output stall
// limit ends the session as a hang-up does.
void HostTerminalWrite(const uint8_t* bytes, int count, void* context);
// Raw keyboard mode and untranslated output while they are terminals (the
// modes are put back at exit); Again sets them anew after a stop; Restore
// puts back what they were.
void HostTerminalModesRaw();
void HostTerminalModesAgain();
void HostTerminalModesRestore();
// Both ends are terminals, so a question to the terminal can be answered.
bool HostTerminalAnswers();

// A wait for the terminal's input of up to waitMs (-1: until some comes),
// with `wake` also for the process's own wake-up (a signal), which it
// takes. What ended it:
enum class HostWait : uint8_t {
    Interrupted,  // a signal, nothing else
    Failed,       // the wait itself failed
    TimedOut,
    Woken,   // the process's wake-up alone
    Input,   // input, or the end of it, is there to read
    Closed,  // standard input is no descriptor
};
HostWait HostTerminalWait(int waitMs, bool wake);
// Reads up to `most` bytes: how many (more than 0), or one of these.
constexpr int kHostReadEnded = 0;         // end of input, or an error
constexpr int kHostReadInterrupted = -1;  // a signal came first
constexpr int kHostReadAgain = -2;        // nothing there after all
int HostTerminalRead(uint8_t* bytes, int most);
