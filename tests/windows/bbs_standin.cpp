// bbs_standin: a Windows BBS for the tests, as one that runs DOOR32.SYS
// socket doors does it: it listens on 127.0.0.1, accepts each caller, writes
// DOOR32.SYS (comm type 2, the accepted socket's handle) in that node's
// directory, starts the door's command line with the socket inherited, and
// when the door has ended writes its own line to the same socket and hangs
// up.
//
//   bbs_standin DIR CALLERS COMMAND
//
// DIR (a Windows path) gets "port" (the listening port, once it listens)
// and nodeN\DOOR32.SYS for the Nth caller, N from 1. COMMAND is the door's
// command line with {dir} (the node's directory, no closing backslash),
// {node} and {handle} put in. Each door runs while the next caller is
// accepted. For each caller, once its door has ended, a line goes to
// standard output: "node N exit CODE" (CODE -1: it did not start).
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

struct Caller {
    int node = 0;
    SOCKET socket = INVALID_SOCKET;
    PROCESS_INFORMATION door = {};
    bool started = false;
};

// The door's end, then the BBS's own line on the caller's connection.
int Finish(Caller& c) {
    DWORD code = static_cast<DWORD>(-1);
    if (c.started) {
        WaitForSingleObject(c.door.hProcess, INFINITE);
        GetExitCodeProcess(c.door.hProcess, &code);
        CloseHandle(c.door.hProcess);
        CloseHandle(c.door.hThread);
    }
    const std::string line = "\r\nBBS: back at the menu of node " + std::to_string(c.node) + "\r\n";
    send(c.socket, line.data(), static_cast<int>(line.size()), 0);
    closesocket(c.socket);
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bbs_standin DIR CALLERS COMMAND\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int callers = atoi(argv[2]);
    const std::string command = argv[3];
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        fprintf(stderr, "bbs_standin: cannot listen: %d\n", WSAGetLastError());
        return 1;
    }
    // Doors inherit the one socket meant for them.
    SetHandleInformation(reinterpret_cast<HANDLE>(listener), HANDLE_FLAG_INHERIT, 0);
    // Written whole under another name, then renamed: whoever waits for the
    // port never reads half of it.
    const std::string portFile = dir + "\\port";
    if (!WriteWhole(portFile + ".new", std::to_string(ntohs(at.sin_port)) + "\n") ||
        !MoveFileExA((portFile + ".new").c_str(), portFile.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        fprintf(stderr, "bbs_standin: cannot write %s\n", portFile.c_str());
        return 1;
    }
    std::vector<Caller> nodes(static_cast<size_t>(callers > 0 ? callers : 0));
    std::vector<int> codes(nodes.size(), -1);
    std::vector<std::thread> waiters;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Caller& c = nodes[i];
        c.node = static_cast<int>(i + 1);
        c.socket = accept(listener, nullptr, nullptr);
        if (c.socket == INVALID_SOCKET) break;
        const std::string nodeDir = dir + "\\node" + std::to_string(c.node);
        CreateDirectoryA(nodeDir.c_str(), nullptr);
        const std::string handle = std::to_string(static_cast<unsigned long long>(c.socket));
        // DOOR32.SYS: comm type, handle, baud, BBS, user number, real name,
        // alias, security level, minutes left, emulation (1 ANSI), node.
        const std::string drop = "2\r\n" + handle + "\r\n38400\r\nStandIn BBS 1.0\r\n7\r\nAna Perez\r\nZorro\r\n" +
                                 "20\r\n45\r\n1\r\n" + std::to_string(c.node) + "\r\n";
        if (!WriteWhole(nodeDir + "\\DOOR32.SYS", drop)) {
            fprintf(stderr, "bbs_standin: cannot write DOOR32.SYS in %s\n", nodeDir.c_str());
            return 1;
        }
        std::string line =
            Replace(Replace(Replace(command, "{dir}", nodeDir), "{node}", std::to_string(c.node)), "{handle}", handle);
        SetHandleInformation(reinterpret_cast<HANDLE>(c.socket), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        STARTUPINFOA start = {};
        start.cb = sizeof start;
        c.started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &c.door);
        if (!c.started) fprintf(stderr, "bbs_standin: cannot start %s: %lu\n", line.c_str(), GetLastError());
        // The next door gets its own socket only.
        SetHandleInformation(reinterpret_cast<HANDLE>(c.socket), HANDLE_FLAG_INHERIT, 0);
        waiters.emplace_back([&c, &codes, i] { codes[i] = Finish(c); });
    }
    for (std::thread& t : waiters) t.join();
    for (size_t i = 0; i < nodes.size(); ++i) printf("node %d exit %d\n", static_cast<int>(i + 1), codes[i]);
    closesocket(listener);
    WSACleanup();
    return 0;
}
