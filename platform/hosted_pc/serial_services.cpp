// The serial services' state, the FOSSIL port map and the reset between
// runs.
#include "platform/hosted_pc/serial_services.h"

#include <stdio.h>
#include <string.h>

#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/serial.h"
#include "platform/hosted_pc/serial_fossil.h"
#include "platform/hosted_pc/serial_host.h"
#include "platform/hosted_pc/serial_trace.h"

SerialState serial;

namespace {

void Ignore(const char* entry, size_t length, const char* why) {
    char text[400];
    snprintf(text, sizeof text, "APPLY_FOSSIL entry \"%.*s\" ignored: %s", static_cast<int>(length), entry, why);
    SerialTraceNote(text);
}

// What is wrong with one "N=PATH" entry of `length` bytes on its own
// (nullptr: nothing); sets the port number and where the path starts.
const char* EntryProblem(const char* entry, size_t length, unsigned& number, size_t& path) {
    size_t i = 0;
    number = 0;
    while (i < length && entry[i] >= '0' && entry[i] <= '9' && number <= 255) number = number * 10 + (entry[i++] - '0');
    if (i == 0 || i >= length || entry[i] != '=') return "not PORT=DEVICE";
    if (number < 1 || number > 255) return "port must be 1 to 255";
    path = i + 1;
    if (length == path) return "no device";
    if (length - path >= kMaxDevicePath) return "device name too long";
    return nullptr;
}

// One entry of the map.
void MapEntry(const char* entry, size_t length, int& mapped) {
    unsigned number = 0;
    size_t path = 0;
    if (const char* why = EntryProblem(entry, length, number, path)) return Ignore(entry, length, why);
    if (FossilPort(static_cast<uint16_t>(number - 1)) != nullptr) return Ignore(entry, length, "port named twice");
    if (mapped == kMaxFossilPorts) return Ignore(entry, length, "too many ports");
    SerialPort& port = serial.fossil.ports[mapped++];
    port = SerialPort{};
    port.mapped = true;
    port.number = static_cast<uint16_t>(number - 1);
    memcpy(port.path, entry + path, length - path);
    port.path[length - path] = '\0';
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

bool CheckPortMap(const char* text, char* why, size_t size) {
    bool named[256] = {};
    int mapped = 0;
    while (text != nullptr && *text != '\0') {
        const char* comma = strchr(text, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - text) : strlen(text);
        if (length > 0) {
            unsigned number = 0;
            size_t path = 0;
            const char* problem = EntryProblem(text, length, number, path);
            if (problem == nullptr && named[number]) problem = "port named twice";
            if (problem == nullptr && mapped == kMaxFossilPorts) problem = "too many ports";
            if (problem != nullptr) {
                snprintf(why, size, "entry \"%.*s\": %s", static_cast<int>(length < 100 ? length : 100), text, problem);
                return false;
            }
            named[number] = true;
            ++mapped;
        }
        text = comma != nullptr ? comma + 1 : nullptr;
    }
    return true;
}

void SerialReset() {
    for (SerialPort& p : serial.fossil.ports) DeviceClose(p);
    SerialTraceClose();
    InstallInterrupt(0x14, nullptr);
    serial.fossil = FossilDriverState{};
    serial.fossilResident = false;
    fossilHandler.next = nullptr;
}
