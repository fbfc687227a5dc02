#include "doorkit/fossil_services.h"

#include "doorkit/fossil.h"
#include "platform/runtime/delay.h"

namespace {

constexpr uint16_t kHangUpPauseMs = 500;

// DX of a call: the whole 0-based port, DH = 0.
uint16_t ArgPort(uint8_t port) { return static_cast<uint8_t>(port - 1); }
uint16_t IndexPort() { return fossilState.portIndex; }

Registers Call(uint8_t function, uint16_t dx, uint8_t al = 0) {
    Registers r;
    r.ax = Word(function, al);
    r.dx = dx;
    Intr(0x14, r);
    return r;
}

Registers CursorCall() {
    Registers r;
    r.ax = Word(0x12, 0);
    Intr(0x14, r);
    return r;
}

uint8_t TickChain(uint8_t al, FarPtr routine) {
    Registers r;
    r.ax = Word(0x16, al);
    r.es = routine.segment;
    r.dx = routine.offset;
    Intr(0x14, r);
    return Lo(r.ax);
}

uint16_t Block(uint8_t function, uint16_t count, const volatile void* buffer) {
    Registers r;
    r.ax = Word(function, 0);
    r.cx = count;
    r.dx = IndexPort();
    const FarPtr p = FarAddress(buffer);
    r.es = p.segment;
    r.di = p.offset;
    Intr(0x14, r);
    return r.ax;
}

void Reboot(uint8_t al) {
    Registers r;
    r.ax = Word(0x17, al);
    Intr(0x14, r);
}

}  // namespace

void DeinitFossil(uint8_t port) {
    Call(0x05, ArgPort(port));
    fossilState.portIndex = 0xFF;
}

void SendChar(uint8_t ch) { Call(0x01, IndexPort(), ch); }
uint8_t ReceiveChar() { return Lo(Call(0x02, IndexPort()).ax); }
bool CharWaiting() { return (Call(0x03, IndexPort()).ax & kFossilDataWaiting) != 0; }
bool CarrierDetected() { return (Call(0x03, IndexPort()).ax & kFossilCarrier) != 0; }
void SetDtr(uint8_t port, uint8_t state) { Call(0x06, ArgPort(port), state); }

// Hangs up only a line that has a caller on it, as CarrierDetected sees it.
void HangUp() {
    if ((Call(0x03, IndexPort()).ax & kFossilCarrier) == 0) return;
    Call(0x06, IndexPort(), 0);
    BiosDelay(kHangUpPauseMs);  // long enough for a modem to see DTR drop
    Call(0x06, IndexPort(), 1);
}

void FlushOutput(uint8_t port) { Call(0x08, ArgPort(port)); }
void PurgeOutput(uint8_t port) { Call(0x09, ArgPort(port)); }
void PurgeInput(uint8_t port) { Call(0x0A, ArgPort(port)); }
bool SendCharNoWait(uint8_t ch) { return Lo(Call(0x0B, IndexPort(), ch).ax) != 0; }
uint16_t PeekChar() { return Call(0x0C, IndexPort()).ax; }
uint16_t PeekKey() { return Call(0x0D, IndexPort()).ax; }
uint16_t WaitKey() { return Call(0x0E, IndexPort()).ax; }
void SetFlowControl(uint8_t mask) { Call(0x0F, IndexPort(), mask); }
void SetBreakCheck(uint8_t port, uint8_t flags) { Call(0x10, ArgPort(port), flags); }
void StopTransmitter(uint8_t port) { Call(0x10, ArgPort(port), 0x02); }

void SetFossilCursor(uint8_t column, uint8_t row) {
    Registers r;
    r.ax = Word(0x11, 0);
    r.dx = Word(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
    Intr(0x14, r);
}

void GetFossilCursor(uint8_t& column, uint8_t& row) {
    const Registers r = CursorCall();
    column = static_cast<uint8_t>(Lo(r.dx) + 1);
    row = static_cast<uint8_t>(Hi(r.dx) + 1);
}

uint8_t FossilCursorColumn() { return static_cast<uint8_t>(Lo(CursorCall().dx) + 1); }
uint8_t FossilCursorRow() { return static_cast<uint8_t>(Hi(CursorCall().dx) + 1); }

void AnsiWriteChar(uint8_t ch) { Call(0x13, IndexPort(), ch); }
void SetWatchdog(uint8_t state) { Call(0x14, IndexPort(), state); }
void BiosWriteChar(uint8_t ch) { Call(0x15, IndexPort(), ch); }
uint8_t AddTickHook(FarPtr routine) { return TickChain(0x01, routine); }
uint8_t RemoveTickHook(FarPtr routine) { return TickChain(0x00, routine); }
void ColdReboot() { Reboot(0x00); }
void WarmReboot() { Reboot(0x01); }
uint16_t ReadBlock(uint16_t count, void* buffer) { return Block(0x18, count, buffer); }
uint16_t WriteBlock(uint16_t count, const void* buffer) { return Block(0x19, count, buffer); }
