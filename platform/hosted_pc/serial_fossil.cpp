#include "platform/hosted_pc/serial_fossil.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/hosted_pc/serial_host.h"
#include "platform/hosted_pc/serial_trace.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"

FossilHandler fossilHandler;

namespace {

constexpr uint16_t kNothing = 0xFFFF;        // 0Ch, 0Dh: nothing waiting
constexpr uint16_t kReceiveFailed = 0x8000;  // 02h ended without a byte

void RemarkWait(const SerialPort& port, WaitResult why) {
    char text[400];
    snprintf(text, sizeof text, "wait ended: %s on %s", why == WaitResult::NoCarrier ? "no carrier" : "device failed",
             port.path);
    SerialTraceRemark(text);
}

// Ends a wait that the watchdog must not let through; else notes why it ended.
void WaitEnded(SerialPort& port, WaitResult why) {
    FossilWatchdogCheck(port);
    RemarkWait(port, why);
}

}  // namespace

SerialPort* FossilPort(uint16_t number) {
    for (SerialPort& p : serial.fossil.ports)
        if (p.mapped && p.number == number) return &p;
    return nullptr;
}

void FossilWatchdogCheck(SerialPort& port) {
    if (!port.watchdog || port.fd < 0 || DeviceCarrier(port)) return;
    char text[400];
    snprintf(text, sizeof text, "carrier lost on port %u (%s) with the watchdog on: session ended", port.number + 1u,
             port.path);
    SerialTraceNote(text);
    EndForGoneCaller();
}

bool FossilInit(SerialPort& port, bool counterGiven, FarPtr ctrlCCounter) {
    if (!DeviceOpen(port)) {
        char text[400];
        snprintf(text, sizeof text, "cannot open %s: %s", port.path, strerror(errno));
        SerialTraceRemark(text);
        return false;
    }
    serial.fossil.ctrlCCounter = counterGiven ? static_cast<volatile uint8_t*>(NearPointer(ctrlCCounter)) : nullptr;
    return true;
}

void FossilDeinit(SerialPort& port) { DeviceClose(port); }

uint16_t FossilSetLine(SerialPort& port, uint8_t settings) {
    if (port.fd >= 0 && !DeviceSetLine(port, settings)) SerialTraceRemark("line settings refused by the device");
    return DeviceStatus(port);
}

uint16_t FossilTransmit(SerialPort& port, uint8_t ch) {
    // A stopped transmitter never makes room again: no wait then.
    const WaitResult ready =
        port.transmitterOff && !(DeviceStatus(port) & kStatusRoom) ? WaitResult::Failed : DeviceWaitWritable(port);
    if (ready == WaitResult::Ready) {
        if (DeviceWrite(port, &ch, 1) != 1) SerialTraceRemark("byte not sent");
    } else {
        WaitEnded(port, ready);
    }
    return DeviceStatus(port);
}

uint16_t FossilReceive(SerialPort& port) {
    const WaitResult ready = DeviceWaitReadable(port);
    uint8_t ch = 0;
    if (ready == WaitResult::Ready && DeviceRead(port, &ch, 1) == 1) return ch;
    WaitEnded(port, ready == WaitResult::Ready ? WaitResult::Failed : ready);
    return kReceiveFailed;
}

uint16_t FossilStatus(SerialPort& port) { return DeviceStatus(port); }

void FossilSetDtr(SerialPort& port, bool raise) {
    if (port.fd >= 0 && !DeviceSetDtr(port, raise)) SerialTraceRemark("no modem lines: DTR unchanged");
}

void FossilDrain(SerialPort& port) { DeviceDrain(port); }
void FossilPurgeOutput(SerialPort& port) { DevicePurgeOutput(port); }
void FossilPurgeInput(SerialPort& port) { DevicePurgeInput(port); }

bool FossilTransmitNoWait(SerialPort& port, uint8_t ch) { return DeviceWrite(port, &ch, 1) == 1; }

uint16_t FossilPeek(SerialPort& port) {
    uint8_t ch = 0;
    return DevicePeek(port, ch) ? ch : kNothing;
}

void FossilSetFlowControl(SerialPort& port, uint8_t mask) {
    if (port.fd >= 0 && !DeviceSetFlowControl(port, mask)) SerialTraceRemark("flow control refused by the device");
}

uint16_t FossilBreakCheck(SerialPort& port, uint8_t flags) {
    const uint16_t seen = port.breakSeen ? 1 : 0;
    port.breakSeen = false;
    port.breakCheck = (flags & 0x01) != 0;
    const bool on = (flags & 0x02) == 0;
    if (on == port.transmitterOff) DeviceSetTransmitter(port, on);
    return seen;
}

void FossilSetWatchdog(SerialPort& port, bool on) { port.watchdog = on; }

uint16_t FossilReadBlock(SerialPort& port, uint8_t* buffer, uint16_t count) { return DeviceRead(port, buffer, count); }

uint16_t FossilWriteBlock(SerialPort& port, const uint8_t* buffer, uint16_t count) {
    if (port.transmitterOff && !(DeviceStatus(port) & kStatusRoom)) return 0;
    return DeviceWrite(port, buffer, count);
}

namespace {

// A key taken from the console for the first time; ^C counts for the
// counter that 04h was given.
uint16_t TakeKey() {
    const uint16_t key = ConsoleReadKey();
    volatile uint8_t* counter = serial.fossil.ctrlCCounter;
    if (Lo(key) == 0x03 && counter != nullptr) *counter = static_cast<uint8_t>(*counter + 1);
    return key;
}

}  // namespace

uint16_t FossilPeekKey() {
    if (!serial.fossil.keyPending) {
        if (!ConsoleKeyWaiting()) return kNothing;
        serial.fossil.pendingKey = TakeKey();
        serial.fossil.keyPending = true;
    }
    return serial.fossil.pendingKey;
}

uint16_t FossilReadKey() {
    if (serial.fossil.keyPending) {
        serial.fossil.keyPending = false;
        return serial.fossil.pendingKey;
    }
    return TakeKey();
}

void FossilSetCursor(uint8_t column, uint8_t row) {
    ConsoleSetScreenCursor(static_cast<uint8_t>(column + 1), static_cast<uint8_t>(row + 1));
}

void FossilGetCursor(uint8_t& column, uint8_t& row) {
    column = static_cast<uint8_t>(console.cursorX - 1);
    row = static_cast<uint8_t>(console.cursorY - 1);
}

void FossilWriteChar(uint8_t ch) { WriteChar(ch); }

// Parameters in, answers out, per function:
void FossilHandler::Handle(Registers& r) {
    const uint8_t function = Hi(r.ax);
    const uint8_t al = Lo(r.ax);

    // Functions that need no port.
    switch (function) {
    case 0x07:  // timer tick parameters: AL interrupt, AH ticks/s, DX ms/tick
        r.ax = Word(18, 0x1C);
        r.dx = 55;
        return;
    case 0x0D:  // keyboard, no wait: AX key or FFFFh
        r.ax = FossilPeekKey();
        return;
    case 0x0E:  // keyboard, waiting: AX key
        r.ax = FossilReadKey();
        return;
    case 0x11:  // set cursor: DH row, DL column, 0-based
        FossilSetCursor(Lo(r.dx), Hi(r.dx));
        return;
    case 0x12: {  // read cursor: DH row, DL column
        uint8_t column = 0, row = 0;
        FossilGetCursor(column, row);
        r.dx = Word(row, column);
        return;
    }
    case 0x13:  // write AL through ANSI handling
    case 0x15:  // write AL through the BIOS
        FossilWriteChar(al);
        return;
    case 0x16:          // timer-tick chain: AX = FFFFh refused; there is no tick
        r.ax = 0xFFFF;  // interrupt to chain on here
        SerialTraceRemark("refused: no timer tick chain on this platform");
        return;
    case 0x17:  // reboot: never done to the host
        SerialTraceRemark(al == 0 ? "refused: cold reboot request ignored" : "refused: warm reboot request ignored");
        return;
    default: break;
    }

    SerialPort* port = FossilPort(r.dx);
    if (port == nullptr) {
        if (next != nullptr) next->Handle(r);  // not ours: the BIOS answers
        return;
    }
    if (function == 0x04) {
        // BX = 4F50h: ES:CX is the ^C counter. Answer: AX = 1954h, BL the
        // highest function, BH the revision; no answer when it cannot open.
        const bool counter = r.bx == kCtrlCCounterMagic;
        if (FossilInit(*port, counter, FarPtr{r.es, r.cx})) {
            r.ax = kFossilSignature;
            r.bx = Word(kFossilRevision, kFossilMaxFunction);
        }
        return;
    }
    if (port->fd < 0) {
        // Mapped, but not initialised (or its open failed): failure answers.
        SerialTraceRemark("port not initialised");
        switch (function) {
        case 0x00:
        case 0x01:
        case 0x03: r.ax = kStatusAlwaysSet; break;
        case 0x02: r.ax = kReceiveFailed; break;
        case 0x0B:
        case 0x10:
        case 0x18:
        case 0x19: r.ax = 0; break;
        case 0x0C: r.ax = kNothing; break;
        default: break;
        }
        return;
    }
    FossilWatchdogCheck(*port);

    switch (function) {
    case 0x00: r.ax = FossilSetLine(*port, al); return;   // AL settings -> AX status
    case 0x01: r.ax = FossilTransmit(*port, al); return;  // AL byte -> AX status
    case 0x02: r.ax = FossilReceive(*port); return;       // -> AX byte
    case 0x03: r.ax = FossilStatus(*port); return;        // -> AX status
    case 0x05: FossilDeinit(*port); return;
    case 0x06: FossilSetDtr(*port, al != 0); return;  // AL 1 raise, 0 lower
    case 0x08: FossilDrain(*port); return;
    case 0x09: FossilPurgeOutput(*port); return;
    case 0x0A: FossilPurgeInput(*port); return;
    case 0x0B: r.ax = FossilTransmitNoWait(*port, al) ? 1 : 0; return;  // AX 1 taken
    case 0x0C: r.ax = FossilPeek(*port); return;                        // AX byte or FFFFh
    case 0x0F: FossilSetFlowControl(*port, al); return;                 // AL mask
    case 0x10: r.ax = FossilBreakCheck(*port, al); return;              // AL flags -> AX 1 seen
    case 0x14: FossilSetWatchdog(*port, al != 0); return;               // AL 1 on
    case 0x18:                                                          // CX bytes to ES:DI -> AX moved
    case 0x19: {                                                        // CX bytes from ES:DI -> AX moved
        auto* buffer = static_cast<uint8_t*>(NearPointer(FarPtr{r.es, r.di}));
        if (buffer == nullptr && r.cx > 0) {
            SerialTraceRemark("refused: ES:DI names no buffer");
            r.ax = 0;
            return;
        }
        r.ax = function == 0x18 ? FossilReadBlock(*port, buffer, r.cx) : FossilWriteBlock(*port, buffer, r.cx);
        return;
    }
    default:
        SerialTraceRemark("not supported");  // registers left as they came
        return;
    }
}
