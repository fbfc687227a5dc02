// Deadlines in the console's key wait. A door kit that has to act while the
// caller is expected to type (a limit that ends the session, a clock on the
// screen) hooks in here; without hooks the console waits for a key alone.
#pragma once

#include <stdint.h>

#include "platform/runtime/bios.h"

struct KeyWaitHooks {
    // Called before every wait for a key, with the console free for output
    // (it may write, paint or end the process). Returns true with untilTick
    // set when the wait must end once the BIOS tick count reaches it.
    bool (*beforeWait)(uint32_t& untilTick) = nullptr;
    // Input came in during a wait: a key, or bytes that made no key.
    void (*input)() = nullptr;
};

// Hooks for every later key wait; nullptr removes them. The hooks must live
// as long as they are set.
void SetKeyWaitHooks(const KeyWaitHooks* hooks);

// Ticks from `now` until the count reaches `until`; 0 once it has. The count
// starts again at midnight, so a tick less than half a day ahead (round
// midnight) is still to come, and one further ahead has passed.
inline uint32_t TicksUntil(uint32_t now, uint32_t until) {
    const uint32_t ahead = (until % kTicksPerDay + kTicksPerDay - now % kTicksPerDay) % kTicksPerDay;
    return ahead > kTicksPerDay / 2 ? 0 : ahead;
}
