// The door's opt-in session limits: an idle limit (no key for N seconds
// ends the session) and the time limit (the caller's time left reaching 0
// ends it), one warning BEL before either, and, with the time limit on, the
// status bar's minutes kept current. They act only while the form waits for
// a key; the decisions below take the clock as arguments, so tests supply it.
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

constexpr uint32_t kMaxIdleSeconds = 86400;

struct LimitSettings {
    uint32_t idleSeconds = 0;  // 0: no idle limit
    bool timeLimit = false;
};

// APPLY_IDLE_SECONDS: decimal digits, 0 to kMaxIdleSeconds.
bool ParseIdleSeconds(const PString& text, uint32_t& seconds);
// APPLY_TIME_LIMIT: "on" or "off", in any case.
bool ParseOnOff(const PString& text, bool& on);

struct LimitState {
    LimitSettings settings;
    bool barClock = false;    // time limit on and the bar shown: keep its minutes current
    bool started = false;     // the first look has been taken
    uint32_t idleFrom = 0;    // session ticks of the latest input (or of the first look)
    bool idleWarned = false;  // the BEL of this idle stretch has gone out
    bool timeWarned = false;  // the BEL of the time limit has gone out
    bool minutesKnown = false;
    int32_t shownMinutes = 0;  // the bar's minutes as last painted here
};

extern LimitState limits;

enum class LimitEnd : uint8_t { None, Idle, OutOfTime };

// What one look at the clock asks for.
struct LimitStep {
    LimitEnd end = LimitEnd::None;
    bool beep = false;
    bool repaintBar = false;  // status bar mode 3
    bool timed = false;       // look again once the session ticks reach `deadline`
    uint32_t deadline = 0;
};

// Ticks from startTicks to nowTicks; a count that went round midnight gains
// a day's ticks.
uint32_t SessionTicks(uint32_t nowTicks, uint32_t startTicks);
// The ticks of a number of seconds at 18.2 ticks a second, rounded up.
uint32_t TicksForSeconds(uint32_t seconds);

// The look before a key wait: `now` in session ticks; `elapsed` and `left`
// as the session clock gives them (seconds elapsed, seconds left).
LimitStep LookAtLimits(LimitState& s, uint32_t now, int32_t elapsed, int32_t left);
// Input came at `now`: the idle wait starts again, with its own warning.
void LimitsInput(LimitState& s, uint32_t now);

// Reads APPLY_IDLE_SECONDS and APPLY_TIME_LIMIT into limits.settings; a bad
// value stops the program (exit code 1) before anything is shown.
void ReadLimitSettings();
// Once the session is ready: hooks the limits into the console's key wait
// when either is on.
void StartLimits();
