// The BIOS serial services as interrupt 14h answers them when no FOSSIL
// driver is resident: four COM ports with an idle UART and nothing on the
// line (no DSR, CTS or carrier), so sends and receives time out.
#pragma once

#include <stdint.h>

#include "platform/hosted_pc/interrupts.h"

constexpr uint8_t kBiosSerialPorts = 4;
constexpr uint8_t kLineTimeout = 0x80;          // AH bit 7
constexpr uint8_t kLineTransmitterIdle = 0x60;  // AH: holding and shift registers empty

// 00h and 03h: AH line status, AL modem status.
uint16_t BiosSerialStatus(uint16_t port);

class BiosSerialHandler final : public InterruptHandler {
public:
    void Handle(Registers& regs) override;
};

extern BiosSerialHandler biosSerialHandler;
