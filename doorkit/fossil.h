// FOSSIL detection and port initialisation.
#pragma once

#include <stdint.h>

struct FossilState {
    // 0-based port number of the service calls; FFh means no port.
    uint8_t portIndex = 0xFF;
    // The control-C counter whose address goes to the driver with the
    // detection call; the driver may count local control-C presses in it.
    // Nothing here reads it (so it needs no volatile).
    uint8_t breakCount = 0;
    // Whether a FOSSIL driver answered the detection call of CheckFossil.
    bool driverAnswered = false;
};
extern FossilState fossilState;

void CheckFossil();
bool DetectFossil(uint8_t port);
void SetLineSettings(uint8_t port, int32_t rate, uint8_t dataBits, uint8_t parity, uint8_t stopBits);

// The AL byte of the set-line-settings call: rate, parity, stop and data bits.
uint8_t LineSettingsByte(int32_t rate, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
