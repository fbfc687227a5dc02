#include "tests/tools/bbs_caller.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "tests/console/bbs_term.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"

using namespace testsupport;

namespace toolstest {
namespace {

constexpr int kPromptMs = 8000;

// The bytes a telnet peer sent, without its commands: IAC IAC is a data
// FFh, a negotiation or subnegotiation goes, CR NUL is CR.
std::string TelnetData(const std::string& wire) {
    std::string data;
    for (size_t i = 0; i < wire.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(wire[i]);
        if (b == 0xFF && i + 1 < wire.size()) {
            const uint8_t verb = static_cast<uint8_t>(wire[i + 1]);
            if (verb == 0xFF) data += wire[++i];
            else if (verb >= 0xFB) i += 2;  // WILL WONT DO DONT and the option
            else if (verb == 0xFA) i = std::min(wire.find("\xff\xf0", i), wire.size() - 2) + 1;  // to IAC SE
            else ++i;
        } else if (b == '\0' && !data.empty() && data.back() == '\r') {
            continue;
        } else {
            data += wire[i];
        }
    }
    return data;
}

// The caller's end of a socket, read as AnswerForm reads a line.
class SocketLine {
public:
    SocketLine(int fd, bool telnet) : fd_(fd), telnet_(telnet) {}
    ~SocketLine() {
        if (fd_ >= 0) close(fd_);
    }
    std::string Received() const { return telnet_ ? TelnetData(wire_) : wire_; }
    bool WaitFor(std::string_view needle, int timeoutMs, size_t from) {
        return WaitUntil(
            [&] {
                Read(20);
                const std::string r = Received();
                return r.size() >= from && r.find(needle, from) != std::string::npos;
            },
            timeoutMs);
    }
    void Send(const std::string& bytes) { WriteAll(fd_, bytes); }
    void Read(int timeoutMs) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return;
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) wire_.append(buf, static_cast<size_t>(n));
    }
    // Reads until the peer closes or nothing comes for a while.
    void Drain(int timeoutMs) {
        for (size_t before = wire_.size() + 1; before != wire_.size();) {
            before = wire_.size();
            Read(timeoutMs);
        }
    }

private:
    int fd_;
    bool telnet_;
    std::string wire_;
};

// An answer as the caller's terminal sends it: the reference answers hold
// CP437 letters, which a UTF-8 terminal sends as UTF-8.
std::string Keys(const std::string& cp437, bool utf8) {
    if (!utf8) return cp437;
    std::string out;
    for (char c : cp437) {
        switch (static_cast<uint8_t>(c)) {
        case 0xA4: out += "\xC3\xB1"; break;  // n with tilde
        case 0xA1: out += "\xC3\xAD"; break;  // i with acute
        default: out += c; break;
        }
    }
    return out;
}

std::vector<std::string> Render(const std::string& bytes, std::vector<std::string>* faults) {
    BbsTerm term(80, 25, false);
    term.Feed(bytes);
    if (faults != nullptr) *faults = term.faults;
    std::vector<std::string> rows;
    for (int y = 1; y <= term.rows; ++y) {
        std::string row;
        for (int x = 1; x <= term.cols; ++x) row += static_cast<char>(term.At(x, y).cp);
        rows.push_back(row);
    }
    return rows;
}

// Answers the form on `line`, keeping the screen of the first question.
template <class Line, class Bytes>
void Converse(Line& line, const std::string& lineEnd, bool utf8, Bytes bytes, CallerSaw& saw) {
    size_t from = 0;
    for (int q = 0; q < 8 && saw.missedPrompt < 0; ++q) {
        if (!line.WaitFor(kPrompts[q], kPromptMs, from)) {
            saw.missedPrompt = q;
            break;
        }
        const std::string seen = bytes();
        from = seen.find(kPrompts[q], from) + 1;
        if (q == 0) saw.screen = Render(seen, nullptr);
        line.Send(Keys(kAnswers[q], utf8) + lineEnd);
    }
}

}  // namespace

std::string Trimmed(std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

CallerSaw CallDoor(const BbsStart& start) {
    CallerSaw saw;
    // A BBS host's locale is UTF-8 as often as not; the door under the
    // launcher must send CP437 all the same.
    Env env = {{"LANG", "C.UTF-8"}};
    env.insert(env.end(), start.env.begin(), start.env.end());

    if (start.link == Link::Terminal) {
        SessionOptions o;
        o.argv = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin"};
        for (const auto& [k, v] : env) o.argv.push_back(k + "=" + v);
        o.argv.insert(o.argv.end(), start.argv.begin(), start.argv.end());
        o.cwd = start.cwd;
        o.cursorRow = 1;
        o.cursorColumn = 1;
        o.cp437 = true;  // a BBS caller's terminal
        int bbs = -1, peer = -1;
        if (start.socketFd >= 0) {
            std::tie(bbs, peer) = TcpPair();
            o.passFds = {{bbs, start.socketFd}};
        }
        PtySession s(o);
        if (bbs >= 0) close(bbs);
        Converse(
            s, "\r", start.utf8Keys, [&] { return s.Output(); }, saw);
        saw.exitCode = s.WaitExit(5000);
        saw.bytes = s.Output();
        if (peer >= 0) {
            saw.bbsSocketUsed = !ReadToEnd(peer, 200).empty();
            close(peer);
        }
    } else {
        std::unique_ptr<Launched> door;
        std::unique_ptr<SocketLine> line;
        if (start.link == Link::InheritedSocket) {
            const auto [bbs, caller] = TcpPair();
            door = std::make_unique<Launched>(start.argv, env, bbs, start.socketFd);
            close(bbs);
            line = std::make_unique<SocketLine>(caller, true);
        } else {
            door = std::make_unique<Launched>(start.argv, env);
            const int conn = start.server->Accept();
            if (conn < 0) {
                saw.exitCode = door->Wait(5000);
                saw.err = door->Err();
                saw.missedPrompt = 0;
                return saw;
            }
            line = std::make_unique<SocketLine>(conn, false);
        }
        // A telnet client ends a line with CR NUL; the temporary server
        // passes the caller's Enter on as CR.
        const std::string lineEnd = start.link == Link::InheritedSocket ? std::string("\r\0", 2) : "\r";
        Converse(
            *line, lineEnd, start.utf8Keys, [&] { return line->Received(); }, saw);
        saw.exitCode = door->Wait(5000);
        line->Drain(200);
        saw.bytes = line->Received();
        saw.err = door->Err();
    }
    Render(saw.bytes, &saw.faults);
    return saw;
}

}  // namespace toolstest
