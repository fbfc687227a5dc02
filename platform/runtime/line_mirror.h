// The console mirrored to a caller on the serial line: the door kit starts
// it (APPLY_REMOTE=fossil) once the FOSSIL driver has answered for the
// caller's port; from then on the console's window is also sent to the
// caller and the caller's keys are read with the local ones. Each platform
// that has a serial line links the mirror (platform/mirror/).
#pragma once

#include <stdint.h>

// Screen rows firstRow to the last row go to the caller as rows 1 and on,
// through the FOSSIL driver's port portIndex (0-based, as DX carries it).
void StartLineMirror(uint8_t portIndex, uint8_t firstRow);
