// The serial services' start-up, from the environment.
#include <stdio.h>
#include <stdlib.h>

#include "platform/hosted/host.h"
#include "platform/hosted/startup.h"
#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/serial.h"
#include "platform/hosted_pc/serial_bios.h"
#include "platform/hosted_pc/serial_fossil.h"
#include "platform/hosted_pc/serial_services.h"
#include "platform/hosted_pc/serial_trace.h"

// APPLY_TRACE=FILE starts the trace; APPLY_FOSSIL=MAP makes the FOSSIL
// driver resident for the mapped ports, in front of the BIOS serial
// services; unset or empty, the BIOS services alone answer interrupt 14h.
void SerialStartup() {
    SerialReset();
    const char* trace = getenv("APPLY_TRACE");
    const char* map = getenv("APPLY_FOSSIL");
    if (trace != nullptr && trace[0] != '\0' && SerialTraceOpen(trace)) {
        char text[400];
        snprintf(text, sizeof text, "trace opened by process %ld; APPLY_FOSSIL=%.300s", HostProcessId(),
                 map != nullptr ? map : "");
        SerialTraceNote(text);
    }
    if (map != nullptr && map[0] != '\0' && ParsePortMap(map) > 0) {
        serial.fossilResident = true;
        fossilHandler.next = &biosSerialHandler;
        InstallInterrupt(0x14, &fossilHandler);
    } else {
        InstallInterrupt(0x14, &biosSerialHandler);
    }
}
