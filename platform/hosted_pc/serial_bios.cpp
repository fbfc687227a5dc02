#include "platform/hosted_pc/serial_bios.h"

BiosSerialHandler biosSerialHandler;

uint16_t BiosSerialStatus(uint16_t) { return Word(kLineTransmitterIdle, 0x00); }

// Parameters in, answers out. DX is the 0-based port; a port past COM4 and
// every function above 03h (04h included) leave the registers unchanged.
void BiosSerialHandler::Handle(Registers& r) {
    if (r.dx >= kBiosSerialPorts) return;
    switch (Hi(r.ax)) {
    case 0x00:  // AL line settings -> AX status
    case 0x03:  // -> AX status
        r.ax = BiosSerialStatus(r.dx);
        return;
    case 0x01:  // AL byte -> AH line status, bit 7: not sent (no DSR/CTS)
    case 0x02:  // -> AH line status, bit 7: nothing came (no DSR)
        SetHi(r.ax, kLineTimeout | kLineTransmitterIdle);
        return;
    default: return;
    }
}
