// The run-time error stop and the check that leads to it.
#include "platform/runtime/console.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime.h"

__attribute__((noinline)) void CheckIo() {
    if (runtimeFiles.pendingIoError != 0) RunErrorAt(runtimeFiles.pendingIoError, __builtin_return_address(0));
}

__attribute__((noinline)) void RunError(uint16_t code) { RunErrorAt(code, __builtin_return_address(0)); }

void RunErrorAt(uint16_t code, const void* location) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint32_t at = ProgramCodeOffset(location);
    // "Runtime error NNN at XXXX:XXXX." CR LF
    char text[] = "Runtime error 000 at 0000:0000.\r\n";
    text[14] = static_cast<char>('0' + code / 100 % 10);
    text[15] = static_cast<char>('0' + code / 10 % 10);
    text[16] = static_cast<char>('0' + code % 10);
    for (int i = 0; i < 4; ++i) {
        text[21 + i] = kHex[(at >> (28 - 4 * i)) & 0xF];
        text[26 + i] = kHex[(at >> (12 - 4 * i)) & 0xF];
    }
    WriteText(text);
    Halt(static_cast<uint8_t>(code));
}
