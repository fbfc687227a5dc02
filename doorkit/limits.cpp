#include "doorkit/limits.h"

#include "doorkit/clock.h"
#include "doorkit/environment.h"
#include "doorkit/state.h"
#include "doorkit/statusbar.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/console.h"
#include "platform/runtime/events.h"
#include "platform/runtime/key_wait.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/session_end.h"
#include "platform/runtime/settings.h"

LimitState limits;

namespace {

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool SameWord(const PString& text, const char* word) {
    int i = 0;
    for (; word[i] != '\0'; ++i)
        if (i >= text.Length() || Lower(text.At(i + 1)) != static_cast<uint8_t>(word[i])) return false;
    return i == text.Length();
}

// A deadline is never behind the look that sets it, and never more than
// half a day ahead (the farthest a wait on the tick count can tell).
void Consider(LimitStep& step, uint32_t now, uint32_t at) {
    constexpr uint32_t kFarthest = kTicksPerDay / 2 - 1;
    if (at <= now) at = now + 1;
    if (at - now > kFarthest) at = now + kFarthest;
    if (!step.timed || at < step.deadline) step.deadline = at;
    step.timed = true;
}

// Session ticks at which the clock's elapsed seconds reach `target`.
uint32_t TicksAtElapsed(int32_t target) {
    if (target <= 0) return 0;
    if (static_cast<uint32_t>(target) > kMaxIdleSeconds) return TicksForSeconds(kMaxIdleSeconds);
    return TicksForSeconds(static_cast<uint32_t>(target));
}

}  // namespace

bool ParseIdleSeconds(const PString& text, uint32_t& seconds) {
    if (text.Empty()) return false;
    uint32_t value = 0;
    for (int i = 1; i <= text.Length(); ++i) {
        const uint8_t c = text.At(i);
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kMaxIdleSeconds) return false;
    }
    seconds = value;
    return true;
}

bool ParseOnOff(const PString& text, bool& on) {
    if (SameWord(text, "on")) on = true;
    else if (SameWord(text, "off")) on = false;
    else return false;
    return true;
}

uint32_t SessionTicks(uint32_t nowTicks, uint32_t startTicks) {
    const int32_t diff = static_cast<int32_t>(nowTicks - startTicks);
    return static_cast<uint32_t>(diff < 0 ? diff + static_cast<int32_t>(kTicksPerDay) : diff);
}

uint32_t TicksForSeconds(uint32_t seconds) { return (seconds * 91u + 4u) / 5u; }

LimitStep LookAtLimits(LimitState& s, uint32_t now, int32_t elapsed, int32_t left) {
    LimitStep step;
    if (!s.started) {
        s.started = true;
        s.idleFrom = now;
    }
    if (s.settings.timeLimit) {
        if (left <= 0) {
            step.end = LimitEnd::OutOfTime;
            return step;
        }
        if (!s.timeWarned && left <= 60) {
            s.timeWarned = true;
            step.beep = true;
        } else if (!s.timeWarned) {
            Consider(step, now, TicksAtElapsed(elapsed + (left - 60)));
        }
        if (s.barClock) {
            const int32_t minutes = BarMinutes(left, true);
            if (!s.minutesKnown || minutes != s.shownMinutes) {
                s.minutesKnown = true;
                s.shownMinutes = minutes;
                step.repaintBar = true;
            }
            // Rounded up, the minutes drop when the seconds left reach the
            // whole minute below; in the last minute only the end is left.
            if (minutes > 1) Consider(step, now, TicksAtElapsed(elapsed + (left - 60 * (minutes - 1))));
        }
        Consider(step, now, TicksAtElapsed(elapsed + left));
    }
    if (s.settings.idleSeconds > 0) {
        const uint32_t limit = TicksForSeconds(s.settings.idleSeconds);
        const uint32_t warnAt =
            s.settings.idleSeconds >= 120 ? TicksForSeconds(s.settings.idleSeconds - 60) : limit / 2;
        const uint32_t idle = now - s.idleFrom;
        if (idle >= limit) {
            step.end = LimitEnd::Idle;
            return step;
        }
        if (!s.idleWarned && idle >= warnAt) {
            s.idleWarned = true;
            step.beep = true;
        } else if (!s.idleWarned) {
            Consider(step, now, s.idleFrom + warnAt);
        }
        Consider(step, now, s.idleFrom + limit);
    }
    return step;
}

void LimitsInput(LimitState& s, uint32_t now) {
    s.started = true;
    s.idleFrom = now;
    s.idleWarned = false;
}

namespace {

const char kIdleLine[] = "\xAF Sesi\xA2n cerrada por inactividad. \xAF";
const char kTimeLine[] = "\xAF Tu tiempo se termin\xA2. \xAF";

uint32_t NowSessionTicks() { return SessionTicks(BiosTickCount(), doorKit.unitStartTicks); }

[[noreturn]] void EndSession(LimitEnd end) {
    WriteLine();
    CheckIo();
    WriteLine(end == LimitEnd::Idle ? kIdleLine : kTimeLine);
    CheckIo();
    NoteSessionEnd(end == LimitEnd::Idle ? SessionEnd::Idle : SessionEnd::OutOfTime);
    Halt(0);
}

bool BeforeWait(uint32_t& untilTick) {
    const int32_t left = SecondsLeft();
    const LimitStep step = LookAtLimits(limits, NowSessionTicks(), sessionClock.elapsedSeconds, left);
    if (step.end != LimitEnd::None) EndSession(step.end);
    if (step.repaintBar) DrawStatusBar(3);
    if (step.beep) {
        WriteChar(0x07);
        CheckIo();
    }
    if (!step.timed) return false;
    untilTick = (doorKit.unitStartTicks + step.deadline) % kTicksPerDay;
    return true;
}

void OnInput() { LimitsInput(limits, NowSessionTicks()); }

constexpr KeyWaitHooks kLimitHooks = {BeforeWait, OnInput};

}  // namespace

void ReadLimitSettings() {
    limits = LimitState{};
    const PString idle = EnvironmentValue("APPLY_IDLE_SECONDS");
    if (!idle.Empty() && !ParseIdleSeconds(idle, limits.settings.idleSeconds))
        RefuseSetting("APPLY_IDLE_SECONDS", idle, "a whole number of seconds from 0 (off) to 86400");
    const PString time = EnvironmentValue("APPLY_TIME_LIMIT");
    if (!time.Empty() && !ParseOnOff(time, limits.settings.timeLimit))
        RefuseSetting("APPLY_TIME_LIMIT", time, "on or off");
    doorKit.timeLimitOn = limits.settings.timeLimit;
    // A caller who takes none of the output for the idle limit is as gone
    // as one who types nothing for it.
    SetOutputStallSeconds(limits.settings.idleSeconds);
}

void StartLimits() {
    if (limits.settings.idleSeconds == 0 && !limits.settings.timeLimit) return;
    limits.barClock = limits.settings.timeLimit && doorKit.callerRecord.statusBarOn();
    SetKeyWaitHooks(&kLimitHooks);
}
