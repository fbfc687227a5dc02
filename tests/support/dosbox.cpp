#include "dosbox.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace dosbox {

namespace {

// Scan codes of the US keyboard's printable keys, unshifted and shifted.
constexpr const char* kRows[] = {
    "1234567890-=",  // 02h..0Dh
    "qwertyuiop[]",  // 10h..1Bh
    "asdfghjkl;'`",  // 1Eh..29h
    "\\zxcvbnm,./",  // 2Bh..35h
};
constexpr const char* kShiftedRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
constexpr uint8_t kRowStart[] = {0x02, 0x10, 0x1E, 0x2B};

uint8_t ScanCode(uint8_t c) {
    if (c == ' ') return 0x39;
    if (c >= 1 && c <= 26) return ScanCode(static_cast<uint8_t>('a' + c - 1));  // Ctrl+letter
    for (int r = 0; r < 4; ++r) {
        for (const char* row : {kRows[r], kShiftedRows[r]}) {
            if (const char* at = std::strchr(row, c); at != nullptr && c != 0)
                return static_cast<uint8_t>(kRowStart[r] + (at - row));
        }
    }
    return 0;
}

}  // namespace

std::vector<uint16_t> TypeText(std::string_view text) {
    std::vector<uint16_t> keys;
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        switch (c) {
        case '\r': keys.push_back(kEnter); break;
        case '\b': keys.push_back(kBackspace); break;
        case 0x1B: keys.push_back(kEscape); break;
        case '\t': keys.push_back(kTab); break;
        default: keys.push_back(static_cast<uint16_t>(ScanCode(c) << 8 | c)); break;
        }
    }
    return keys;
}

}  // namespace dosbox

namespace {

double NowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool OnPath(const char* tool) {
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// "BBS\\CONFIG.1", "C:\\BBS\\CONFIG.1" or "\\BBS\\CONFIG.1" as a path below C:.
std::string RelativeName(std::string_view dosName) {
    std::string name(dosName);
    if (name.size() >= 2 && (name[0] == 'C' || name[0] == 'c') && name[1] == ':') name.erase(0, 2);
    while (!name.empty() && name[0] == '\\') name.erase(0, 1);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

DosScreen ParseDump(const std::string& bytes) {
    DosScreen s;
    if (bytes.size() < 8) return s;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t cells = static_cast<size_t>(b[1]) * b[2];
    if (bytes.size() < 8 + cells * 2) return s;
    s.mode = b[0];
    s.columns = b[1];
    s.rows = b[2];
    s.cursorColumn = b[3] + 1;
    s.cursorRow = b[4] + 1;
    s.cells.assign(b + 8, b + 8 + cells * 2);
    return s;
}

// Whether something listens on the TCP port (any address), from the
// kernel's socket tables.
bool Listening(int port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const size_t colon = local.rfind(':');
            if (colon != std::string::npos && local.substr(colon + 1) == hex && state == "0A") return true;
        }
    }
    return false;
}

uint16_t WordAt(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

}  // namespace

uint8_t DosScreen::Char(int row, int column) const {
    if (row < 1 || row > rows || column < 1 || column > columns) return 0;
    return cells[(static_cast<size_t>(row - 1) * columns + (column - 1)) * 2];
}

uint8_t DosScreen::Attr(int row, int column) const {
    if (row < 1 || row > rows || column < 1 || column > columns) return 0;
    return cells[(static_cast<size_t>(row - 1) * columns + (column - 1)) * 2 + 1];
}

std::string DosScreen::Row(int row) const {
    std::string text;
    for (int c = 1; c <= columns; ++c) text += static_cast<char>(Char(row, c));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string DosScreen::Attrs(int row) const {
    std::string attrs;
    for (int c = 1; c <= columns; ++c) attrs += static_cast<char>(Attr(row, c));
    return attrs;
}

std::string DosScreen::Text() const {
    std::string text;
    for (int r = 1; r <= rows; ++r) {
        if (r > 1) text += '\n';
        text += Row(r);
    }
    return text;
}

std::string DosRun::Describe() const {
    std::ostringstream out;
    out << "finished=" << finished << " timedOut=" << timedOut << " execError=" << execError << " exit=" << exitCode
        << " type=" << termination << " keysRanOut=" << keysRanOut << " keysServed=" << keysServed
        << " seconds=" << seconds << "\n";
    if (screen.Valid()) out << "screen (mode " << screen.mode << "):\n" << screen.Text() << "\n";
    if (!finished) out << "DOSBox said:\n" << log;
    return out.str();
}

std::string DosToolsMissing() {
    if (!OnPath("dosbox")) return "dosbox not found: install the Debian package dosbox";
    if (!FileExists(DosHelpersDir() + "/TESTRUN.COM"))
        return "the DOS test helpers are not built: install the Debian package nasm";
    return "";
}

std::string DosHelpersDir() { return BuildDir() + "/tests/dosbox/helpers"; }

DosBox::DosBox(std::string machine) : drive_(dir_ / "c"), machine_(std::move(machine)) {
    std::filesystem::create_directory(drive_);
}

DosBox::~DosBox() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// DOS names are not case-sensitive and DOSBox writes new files in upper
// case: each part of the name is matched against the directory's entries.
std::string DosBox::HostPath(std::string_view dosName) const {
    std::string path = drive_;
    std::istringstream parts(RelativeName(dosName));
    for (std::string part; std::getline(parts, part, '/');) {
        std::string next = path + "/" + part;
        std::error_code ec;
        if (!std::filesystem::exists(next, ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
                const std::string name = entry.path().filename().string();
                if (strcasecmp(name.c_str(), part.c_str()) == 0) {
                    next = path + "/" + name;
                    break;
                }
            }
        }
        path = next;
    }
    return path;
}

void DosBox::Put(std::string_view dosName, std::string_view bytes) {
    const std::filesystem::path path = HostPath(dosName);
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path.string(), bytes);
}

std::string DosBox::Get(std::string_view dosName) const { return ReadFile(HostPath(dosName)); }

bool DosBox::Has(std::string_view dosName) const { return FileExists(HostPath(dosName)); }

void DosBox::MakeDir(std::string_view dosName) { std::filesystem::create_directories(HostPath(dosName)); }

std::string DosBox::Install(const std::string& hostPath, std::string_view dosName) {
    std::string name(dosName);
    if (name.empty()) name = std::filesystem::path(hostPath).filename().string();
    Put(name, ReadFile(hostPath));
    return "C:\\" + RelativeName(name);
}

std::string DosBox::Autoexec(std::string_view program, std::string_view args) const {
    std::string a = "@echo off\r\n";
    a += "mount c \"" + drive_ + "\"" + (driveOptions_.empty() ? "" : " " + driveOptions_) + "\r\n";
    a += "mount d \"" + DosHelpersDir() + "\"\r\n";
    a += "c:\r\n";
    for (const auto& [name, value] : env_) a += "set " + name + "=" + value + "\r\n";
    if (!cwd_.empty()) a += "cd " + cwd_ + "\r\n";
    if (linePort_ != 0) a += "D:\\FOSSIL.COM " + driverOptions_ + " > NUL\r\n";
    for (const std::string& line : before_) a += line + "\r\n";
    a += "cls\r\n";
    a += "D:\\TESTRUN.COM ";
    if (fossil_ == FossilMode::StandIn) a += "/F ";
    if (fossil_ == FossilMode::LogOnly) a += "/P ";
    if (!keysEndRun_) a += "/W ";
    a += std::string(program);
    if (!args.empty()) a += " " + std::string(args);
    a += "\r\n";
    if (linePort_ != 0) a += "D:\\LINGER.COM\r\n";
    a += "exit\r\n";
    return a;
}

void DosBox::UseSerialLine() { linePort_ = FreeLoopbackPort(); }

DosRun DosBox::Run(std::string_view program, std::string_view args) {
    Start(program, args);
    return Finish();
}

void DosBox::Start(std::string_view program, std::string_view args) {
    for (const char* name : {"TR_EXIT.TXT", "TR_SCRN.BIN", "TR_SCR1.BIN", "TR_SCR2.BIN", "TR_SCR3.BIN", "TR_SCR4.BIN",
                             "TR_INT14.BIN", "TR_KEYS.BIN"}) {
        std::filesystem::remove(drive_ + "/" + name);
    }
    std::string keys;
    for (uint16_t k : keys_) {
        keys += static_cast<char>(k & 0xFF);
        keys += static_cast<char>(k >> 8);
    }
    WriteFile(drive_ + "/TR_KEYS.BIN", keys);

    // Everything DOSBox does not need is off: no sound device, no serial
    // ports (int 14h is the BIOS's, or the stand-in's), no joystick; the
    // speed is as fast as the host allows.
    std::string conf =
        "[sdl]\nfullscreen=false\noutput=surface\nwaitonerror=false\nautolock=false\n"
        "usescancodes=false\n"
        "[dosbox]\nmachine=" +
        machine_ + "\nmemsize=16\ncaptures=" + dir_.path() +
        "/capture\n"
        "[render]\nframeskip=10\n"
        "[cpu]\ncore=normal\ncputype=auto\ncycles=max\n"
        "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
        "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
        "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
        "[joystick]\njoysticktype=none\n"
        "[serial]\nserial1=" +
        (linePort_ != 0 ? "nullmodem port:" + std::to_string(linePort_) + " transparent:1" : std::string("disabled")) +
        "\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
        "[dos]\nxms=true\nems=false\numb=true\nkeyboardlayout=none\n"
        "[ipx]\nipx=false\n"
        "[autoexec]\n" +
        Autoexec(program, args);
    const std::string confPath = dir_ / "dosbox.conf";
    const std::string logPath = dir_ / "dosbox.log";
    WriteFile(confPath, conf);

    const std::string home = "HOME=" + dir_.path();
    const char* path = getenv("PATH");
    const std::string pathVar = std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
    std::vector<const char*> envp = {home.c_str(), pathVar.c_str(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                     nullptr};
    std::vector<const char*> argv = {"dosbox", "-conf", confPath.c_str(), nullptr};

    started_ = NowSeconds();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (null >= 0) dup2(null, 0);
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        execvpe("dosbox", const_cast<char* const*>(argv.data()), const_cast<char* const*>(envp.data()));
        _exit(127);
    }
    setpgid(pid, pid);
    pid_ = pid;
    if (linePort_ != 0) WaitUntil([&] { return Listening(linePort_) || waitpid(pid, nullptr, WNOHANG) != 0; }, 15000);
}

DosRun DosBox::Finish() {
    DosRun run;
    const std::string logPath = dir_ / "dosbox.log";
    const pid_t pid = pid_;
    pid_ = -1;
    if (pid <= 0) return run;
    int status = 0;
    const int left = timeoutMs_ - static_cast<int>((NowSeconds() - started_) * 1000);
    const bool done = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, left > 0 ? left : 0);
    if (!done) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.timedOut = true;
    }
    run.seconds = NowSeconds() - started_;
    if (FileExists(logPath)) run.log = ReadFile(logPath);

    const std::string exitPath = drive_ + "/TR_EXIT.TXT";
    if (!FileExists(exitPath)) return run;
    const std::string exitText = ReadFile(exitPath);
    int code, type, out, served, error;
    if (std::sscanf(exitText.c_str(), "exit %d %d %d %d", &code, &type, &out, &served) == 4) {
        run.exitCode = code;
        run.termination = type;
        run.keysRanOut = out != 0;
        run.keysServed = served;
    } else if (std::sscanf(exitText.c_str(), "exec-error %d", &error) == 1) {
        run.execError = error;
    } else {
        return run;
    }
    run.finished = !run.timedOut;
    if (FileExists(drive_ + "/TR_SCRN.BIN")) run.screen = ParseDump(ReadFile(drive_ + "/TR_SCRN.BIN"));
    for (char n = '1'; n <= '4'; ++n) {
        const std::string name = drive_ + "/TR_SCR" + n + ".BIN";
        if (FileExists(name)) run.dumps.push_back(ParseDump(ReadFile(name)));
    }
    if (FileExists(drive_ + "/TR_INT14.BIN")) {
        const std::string log = ReadFile(drive_ + "/TR_INT14.BIN");
        for (size_t at = 0; at + 32 <= log.size(); at += 32) {
            Int14Call c;
            uint16_t* in[] = {&c.in.ax, &c.in.bx,    &c.in.cx, &c.in.dx, &c.in.si, &c.in.di, &c.in.bp, &c.in.ds,
                              &c.in.es, &c.in.flags, &c.ax,    &c.bx,    &c.cx,    &c.dx,    &c.es,    &c.flags};
            for (size_t i = 0; i < 16; ++i) *in[i] = WordAt(log, at + i * 2);
            run.int14.push_back(c);
        }
    }
    return run;
}

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(a.sin_port);
}

LineClient::LineClient(int port, int timeoutMs) {
    WaitUntil(
        [&] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fd_ = fd;
                return true;
            }
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        },
        timeoutMs);
}

LineClient::~LineClient() { Close(); }

void LineClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void LineClient::Send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool LineClient::ReadSome(int timeoutMs) {
    if (fd_ < 0 || closed_) return false;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    received_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool LineClient::WaitFor(std::string_view needle, int timeoutMs, size_t from) {
    const double end = NowSeconds() + timeoutMs / 1000.0;
    for (;;) {
        if (received_.size() >= from && received_.find(needle, from) != std::string::npos) return true;
        const double left = end - NowSeconds();
        if (left <= 0 || closed_) return false;
        ReadSome(static_cast<int>(left * 1000) + 1);
    }
}

bool LineClient::WaitForBytes(size_t count, int timeoutMs) {
    const double end = NowSeconds() + timeoutMs / 1000.0;
    while (received_.size() < count) {
        const double left = end - NowSeconds();
        if (left <= 0 || closed_) return false;
        ReadSome(static_cast<int>(left * 1000) + 1);
    }
    return true;
}

void LineClient::Drain(int timeoutMs) {
    const double end = NowSeconds() + timeoutMs / 1000.0;
    for (;;) {
        const double left = end - NowSeconds();
        if (left <= 0 || closed_) return;
        ReadSome(static_cast<int>(left * 1000) + 1);
    }
}

}  // namespace testsupport
