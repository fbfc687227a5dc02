// A door of the socket tests: socket_door HANDLE takes over the inherited
// socket HANDLE (decimal), reads one line from the caller, answers it with
// "door:" and the line, and ends, leaving the connection. Exit codes: 0
// answered, 255 the caller hung up first, 2 the socket could not be taken
// over.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/windows/socket.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (!SocketTakeOver(static_cast<uintptr_t>(strtoull(argv[1], nullptr, 10)))) {
        fprintf(stderr, "socket_door: cannot take the socket over: Winsock error %d\n", windowsSocket.lastError);
        return 2;
    }
    std::string line;
    while (line.empty() || line.back() != '\n') {
        uint8_t bytes[64];
        const int n = SocketReceive(bytes, sizeof bytes, -1);
        if (n < 0) {
            SocketRelease();
            return 255;
        }
        line.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    const std::string answer = "door:" + line;
    const bool sent = SocketSend(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<int>(answer.size()));
    SocketRelease();
    return sent ? 0 : 255;
}
