#include "platform/windows/socket.h"

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

WindowsSocket windowsSocket;

bool SocketTakeOver(uintptr_t inherited) {
    WindowsSocket& s = windowsSocket;
    s.inherited = inherited;
    if (!s.winsock) {
        WSADATA data;
        const int err = WSAStartup(MAKEWORD(2, 2), &data);
        if (err != 0) {
            s.lastError = err;
            return false;
        }
        s.winsock = true;
    }
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(static_cast<SOCKET>(inherited), GetCurrentProcessId(), &info) != 0) {
        s.lastError = WSAGetLastError();
        return false;
    }
    const SOCKET own =
        WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, WSA_FLAG_OVERLAPPED);
    if (own == INVALID_SOCKET) {
        s.lastError = WSAGetLastError();
        return false;
    }
    s.own = own;
    s.gone = false;
    return true;
}

bool SocketSend(const uint8_t* bytes, int count) {
    WindowsSocket& s = windowsSocket;
    while (count > 0 && !s.gone) {
        const int n = send(static_cast<SOCKET>(s.own), reinterpret_cast<const char*>(bytes), count, 0);
        if (n == SOCKET_ERROR) {
            s.lastError = WSAGetLastError();
            s.gone = true;
            break;
        }
        bytes += n;
        count -= n;
    }
    return !s.gone;
}

int SocketReceive(uint8_t* bytes, int room, int waitMs) {
    WindowsSocket& s = windowsSocket;
    if (s.gone) return -1;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(s.own), &readable);
    timeval wait = {waitMs / 1000, (waitMs % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, nullptr, waitMs < 0 ? nullptr : &wait);
    if (ready == 0) return 0;
    const int n = ready == SOCKET_ERROR ? SOCKET_ERROR
                                        : recv(static_cast<SOCKET>(s.own), reinterpret_cast<char*>(bytes), room, 0);
    if (n > 0) return n;
    if (n == SOCKET_ERROR) s.lastError = WSAGetLastError();
    s.gone = true;  // 0: the caller closed the connection
    return -1;
}

void SocketRelease() {
    WindowsSocket& s = windowsSocket;
    if (s.own != INVALID_SOCKET) closesocket(static_cast<SOCKET>(s.own));
    s.own = INVALID_SOCKET;
    if (s.inherited != 0) CloseHandle(reinterpret_cast<HANDLE>(s.inherited));
    s.inherited = 0;
    if (s.winsock) WSACleanup();
    s.winsock = false;
}
