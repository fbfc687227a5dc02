// Sees every software interrupt after it was handled (the trace uses it).
#pragma once

#include "platform/intr.h"

using IntrObserver = void (*)(uint8_t number, const Registers& in, const Registers& out);
void SetIntrObserver(IntrObserver observer);
