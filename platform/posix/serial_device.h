// The POSIX side of one FOSSIL port: the device services of
// hosted_pc/serial_host.h over termios, and the termios settings they compose.
#pragma once

#include <stdint.h>
#include <termios.h>

#include "platform/hosted_pc/serial_host.h"

// What DeviceSetLine changes in the device's termios.
void ApplyLineSettings(termios& t, uint8_t settings);

// termios speed constant for a rate code of function 00h (bits 7-5).
unsigned DeviceSpeedForCode(uint8_t rateCode);
