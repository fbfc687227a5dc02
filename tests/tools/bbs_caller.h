// A caller on a BBS that starts the launcher as its door command: the BBS's
// way of joining the caller to the door (the door's terminal, a socket it
// leaves open, or a temporary server of its own), the caller answering the
// reference form, and what the caller's CP437 ANSI-BBS terminal showed.
#pragma once

#include <string>
#include <vector>

#include "tests/tools/socket_bbs.h"

namespace toolstest {

enum class Link {
    Terminal,         // the door's standard input and output are the caller's pseudo-terminal
    InheritedSocket,  // the caller's TCP connection, left open for the door; telnet
    TemporaryServer,  // the door connects to the BBS's server; the caller's bytes as they are
};

struct BbsStart {
    std::vector<std::string> argv;  // the door command, placeholders filled in
    Env env;                        // the BBS's environment besides PATH and LANG
    std::string cwd;                // Terminal only: where the BBS runs the command (empty: here)
    Link link = Link::Terminal;
    // InheritedSocket: the descriptor the caller's socket has in the door's
    // process. Terminal: a socket of the BBS's own left open there under
    // this number, which the door must leave alone (-1: none).
    int socketFd = -1;
    Listener* server = nullptr;  // TemporaryServer: where the command connects
    bool utf8Keys = false;       // the caller's terminal sends UTF-8 (ñ as C3 B1), else CP437
};

struct CallerSaw {
    int exitCode = -1;                // the launcher's (the door's), or kTimedOut
    int missedPrompt = -1;            // the question that did not come, or -1
    std::string bytes;                // everything that reached the caller, telnet commands taken out
    std::vector<std::string> screen;  // the caller's 25 rows at the first question, one byte per cell
    std::vector<std::string> faults;  // what a CP437 ANSI-BBS terminal would not have understood
    bool bbsSocketUsed = false;       // Terminal with socketFd: something arrived on the BBS's socket
    std::string err;                  // the launcher's standard error (socket links)
};

// Runs the command as the BBS would (default signals, a small environment
// with a UTF-8 locale), answers the reference form and waits for the end.
CallerSaw CallDoor(const BbsStart& start);

// A screen row without its trailing blanks.
std::string Trimmed(std::string row);

}  // namespace toolstest
