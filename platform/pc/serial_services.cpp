// The serial services' state, the FOSSIL port map and the reset between
// runs.
#include "platform/pc/serial_services.h"

#include <stdio.h>
#include <string.h>

#include "platform/pc/interrupts.h"
#include "platform/pc/serial.h"
#include "platform/pc/serial_fossil.h"
#include "platform/pc/serial_host.h"
#include "platform/pc/serial_trace.h"

SerialState serial;

namespace {

void Ignore(const char* entry, size_t length, const char* why) {
    char text[400];
    snprintf(text, sizeof text, "APPLY_FOSSIL entry \"%.*s\" ignored: %s", static_cast<int>(length), entry, why);
    SerialTraceNote(text);
}

// One "N=PATH" entry of `length` bytes.
void MapEntry(const char* entry, size_t length, int& mapped) {
    size_t i = 0;
    unsigned number = 0;
    while (i < length && entry[i] >= '0' && entry[i] <= '9' && number <= 255) number = number * 10 + (entry[i++] - '0');
    if (i == 0 || i >= length || entry[i] != '=') return Ignore(entry, length, "not PORT=DEVICE");
    if (number < 1 || number > 255) return Ignore(entry, length, "port must be 1 to 255");
    const size_t pathLength = length - i - 1;
    if (pathLength == 0) return Ignore(entry, length, "no device");
    if (pathLength >= kMaxDevicePath) return Ignore(entry, length, "device name too long");
    if (FossilPort(static_cast<uint16_t>(number - 1)) != nullptr) return Ignore(entry, length, "port named twice");
    if (mapped == kMaxFossilPorts) return Ignore(entry, length, "too many ports");
    SerialPort& port = serial.fossil.ports[mapped++];
    port = SerialPort{};
    port.mapped = true;
    port.number = static_cast<uint16_t>(number - 1);
    memcpy(port.path, entry + i + 1, pathLength);
    port.path[pathLength] = '\0';
}

}  // namespace

int ParsePortMap(const char* text) {
    int mapped = 0;
    for (SerialPort& p : serial.fossil.ports)
        if (p.mapped) ++mapped;
    while (text != nullptr && *text != '\0') {
        const char* comma = strchr(text, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - text) : strlen(text);
        if (length > 0) MapEntry(text, length, mapped);
        text = comma != nullptr ? comma + 1 : nullptr;
    }
    return mapped;
}

void SerialReset() {
    for (SerialPort& p : serial.fossil.ports) DeviceClose(p);
    SerialTraceClose();
    InstallInterrupt(0x14, nullptr);
    serial.fossil = FossilDriverState{};
    serial.fossilResident = false;
    fossilHandler.next = nullptr;
}
