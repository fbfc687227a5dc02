// The emulated PC's interrupt vectors: handlers installed per interrupt
// number answer Intr, and an observer sees every interrupt after it was
// handled (the trace uses it).
#pragma once

#include "platform/runtime/intr.h"

// A driver or BIOS service reached through one interrupt vector.
class InterruptHandler {
public:
    virtual void Handle(Registers& regs) = 0;

protected:
    ~InterruptHandler() = default;
};

// Installs a handler for an interrupt number; returns the one it replaces
// (nullptr when none). Tests install recording handlers this way.
InterruptHandler* InstallInterrupt(uint8_t number, InterruptHandler* handler);

using IntrObserver = void (*)(uint8_t number, const Registers& in, const Registers& out);
void SetIntrObserver(IntrObserver observer);
