// FOSSIL detection and port initialisation.
#pragma once

#include <stdint.h>

// 0-based port number of the service calls; FFh means no port.
extern uint8_t fossilPortIndex;

void CheckFossil();
bool DetectFossil(uint8_t port);
void SetLineSettings(uint8_t port, int32_t rate, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
