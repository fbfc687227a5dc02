#include "platform/hosted_pc/serial_trace.h"

#include <stdio.h>
#include <string.h>

#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/serial.h"
#include "platform/hosted_pc/serial_host.h"

namespace {

const char* const kFossilNames[0x1C] = {
    "set line",    "send, waiting", "receive, waiting", "status",       "init driver", "deinit driver",
    "DTR",         "timer info",    "flush output",     "purge output", "purge input", "send, no wait",
    "peek",        "key, no wait",  "key, waiting",     "flow control", "break check", "set cursor",
    "read cursor", "write (ANSI)",  "watchdog",         "write (BIOS)", "timer chain", "reboot",
    "read block",  "write block",   "break signal",     "driver info",
};
const char* const kBiosSerialNames[4] = {"init port", "send", "receive", "status"};
const char* const kVideoNames[0x1D] = {
    "set mode",
    "cursor shape",
    "set cursor",
    "read cursor",
    "light pen",
    "select page",
    "scroll up",
    "scroll down",
    "read cell",
    "write cells",
    "write chars",
    "palette",
    "write pixel",
    "read pixel",
    "teletype",
    "get mode",
    "palette regs",
    "character set",
    "alternate select",
    "write string",
    "",
    "",
    "",
    "",
    "",
    "",
    "display code",
    "state info",
    "video state",
};

const char* FunctionName(uint8_t number, uint8_t function) {
    if (number == 0x14) {
        if (serial.fossilResident) return function < 0x1C ? kFossilNames[function] : "";
        return function < 4 ? kBiosSerialNames[function] : "";
    }
    if (number == 0x10 && function < 0x1D) return kVideoNames[function];
    return "";
}

int Registers_(const char* label, const Registers& r, char* out, int size) {
    return snprintf(out, static_cast<size_t>(size),
                    "%s AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X BP=%04X DS=%04X ES=%04X FL=%04X", label, r.ax,
                    r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, r.flags);
}

void Observe(uint8_t number, const Registers& in, const Registers& out) {
    char line[1024];
    int n = TraceTimeStamp(line, sizeof line);
    n += SerialTraceFormat(number, in, out, serial.trace.remark, line + n, static_cast<int>(sizeof line) - n - 1);
    line[n++] = '\n';
    if (serial.trace.fd >= 0) TraceFileWrite(serial.trace.fd, line, static_cast<size_t>(n));
    serial.trace.remark[0] = '\0';
}

}  // namespace

int SerialTraceFormat(uint8_t number, const Registers& in, const Registers& regsOut, const char* remark, char* out,
                      int size) {
    if (size <= 0) return 0;
    int n = 0;
    // snprintf reports what it would have written; keep n inside the buffer.
    auto clamp = [&](int wrote) { n = wrote < 0 ? n : (n + wrote < size ? n + wrote : size - 1); };
    clamp(snprintf(out, static_cast<size_t>(size), "INT %02Xh AH=%02Xh %-16s ", number, Hi(in.ax),
                   FunctionName(number, Hi(in.ax))));
    clamp(Registers_("in ", in, out + n, size - n));
    clamp(Registers_(" | out", regsOut, out + n, size - n));
    if (remark != nullptr && remark[0] != '\0')
        clamp(snprintf(out + n, static_cast<size_t>(size - n), "  ; %s", remark));
    return n;
}

bool SerialTraceOpen(const char* path) {
    SerialTraceClose();
    const int fd = TraceFileOpen(path);
    if (fd < 0) return false;
    serial.trace.fd = fd;
    serial.trace.remark[0] = '\0';
    SetIntrObserver(Observe);
    return true;
}

void SerialTraceClose() {
    if (serial.trace.fd < 0) return;
    SetIntrObserver(nullptr);
    TraceFileClose(serial.trace.fd);
    serial.trace.fd = -1;
}

void SerialTraceRemark(const char* text) {
    if (serial.trace.fd < 0) return;
    const size_t used = strlen(serial.trace.remark);
    const size_t room = sizeof serial.trace.remark - used;
    snprintf(serial.trace.remark + used, room, "%s%s", used > 0 ? "; " : "", text);
}

void SerialTraceNote(const char* text) {
    if (serial.trace.fd < 0) return;
    char line[1024];
    int n = TraceTimeStamp(line, sizeof line);
    n += snprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, "# %s", text);
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    TraceFileWrite(serial.trace.fd, line, static_cast<size_t>(n));
}
