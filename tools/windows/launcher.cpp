// applydoor-run.exe: the launcher a Windows BBS names as its door command.
// As the Linux launcher does: it reads the drop file (DOOR32.SYS, DOOR.SYS,
// ... or the directory holding it), writes the node's CONFIG.<node> and
// HVDOOR.<node> with the bridge, sets the door's environment with the same
// defaults (idle 300 s, the time limit on, the charset asked of the
// caller's terminal) and runs applydoor.exe in the data directory. The
// door is a process of its own, started with the caller's socket inherited
// (APPLY_SOCKET names it) and waited for; it reports how the run ended on
// an inherited pipe (APPLY_REPORT_FD), and the launcher writes the run
// log's line, in the Linux launcher's format, once the door has ended.
// Its exit code is the door's.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "tools/common/cli.h"
#include "tools/common/win32_error.h"
#include "tools/launcher/bridge.h"
#include "tools/launcher/launch.h"
#include "tools/launcher/launch_os.h"
#include "tools/launcher/run_log.h"

namespace records {
namespace {

struct LaunchOptions {
    std::string configPath;               // -c
    bool socket = false;                  // --socket: the caller must be on a socket
    std::vector<KeyValue> limits;         // --idle, --time-limit, --log
    std::vector<std::string> positional;  // DROPFILE [NODE]
};

void PrintHelp() {
    printf(
        "Usage: applydoor-run.exe [-c CONF] [--socket] [--idle SECONDS] [--time-limit on|off]\n"
        "                         [--log FILE|off] DROPFILE [NODE]\n"
        "\n"
        "The door command for a Windows BBS: reads DROPFILE (DOOR32.SYS, DOOR.SYS,\n"
        "DORINFOn.DEF, CHAIN.TXT, PCBOARD.SYS, CALLINFO.BBS, SFDOORS.DAT, DOORFILE.SR,\n"
        "TRIBBS.SYS or EXITINFO.BBS, or the directory holding it, whose newest drop\n"
        "file is taken), writes the node's CONFIG.NODE and HVDOOR.NODE into its node\n"
        "directory and runs applydoor.exe NODE in the data directory, on the caller's\n"
        "socket when DOOR32.SYS names one (comm type 2), else on this console. NODE\n"
        "defaults to the drop file's.\n"
        "\n"
        "  -c CONF              the configuration file (else %%APPLY_RUN_CONFIG%%, else\n"
        "                       applydoor.conf beside this program)\n"
        "  --socket             the caller's socket named in DOOR32.SYS must be used\n"
        "  --idle SECONDS       end the session after SECONDS without a key (default 300, 0 off)\n"
        "  --time-limit on|off  end the session when the caller's time is up (default on)\n"
        "  --log FILE|off       where the run's line goes (default DATADIR\\applydoor-run.log)\n"
        "  -h, --help           this text\n"
        "\n"
        "Exit status: the door's; before the door starts, 1 for a configuration, drop\n"
        "file or directory that cannot be used, 2 for a wrong command line, 3 when the\n"
        "records cannot be written.\n");
}

int ReadCommandLine(int argc, char** argv, LaunchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-c") {
            if (i + 1 >= argc) return UsageError("-c: needs a file");
            options.configPath = argv[++i];
        } else if (a == "--socket") {
            options.socket = true;
        } else if (a == "--connect" || a == "--telnet") {
            return UsageError(a + ": not on Windows, where the BBS passes the caller's socket in DOOR32.SYS");
        } else if (a == "-h" || a == "--help") {
            PrintHelp();
            return 0;
        } else if (a == "--idle" || a == "--time-limit" || a == "--log") {
            if (i + 1 >= argc) return UsageError(a + ": needs a value");
            const std::string v = argv[++i];
            if (a == "--log" && (v.empty() || v == "syslog"))
                return UsageError("--log " + v + ": needs a file or off (Windows has no syslog)");
            if (const int code = AddLimit(a, v, options.limits); code != kGoOn) return code;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError(a + ": unknown option");
        } else {
            options.positional.push_back(a);
        }
    }
    if (options.positional.empty() || options.positional.size() > 2)
        return UsageError("command line: expected DROPFILE [NODE]");
    return kGoOn;
}

// The configuration (launch.h), the run's --log over its own; Windows has
// no syslog.
bool ReadLaunchConfig(const LaunchOptions& options, LaunchConfig& cfg) {
    bool mustExist;
    const std::string path = ConfigPath(options.configPath, mustExist);
    if (!LoadConfig(path, mustExist, cfg)) return false;
    for (const KeyValue& kv : options.limits)
        if (kv.key == "log") cfg.log = kv.value == "off" ? kv.value : Anchored(cfg, launch_os::Portable(kv.value));
    if (cfg.log == "syslog") {
        Complain(path + ": log=syslog: Windows has no syslog; name a file or off");
        return false;
    }
    return true;
}

// What a refused run can still tell a caller on a socket.
struct CallerReach {
    DropInfo info;
    bool socketUsable = false;
    bool doorStarted = false;
    int reported = -1;  // the exit code the door reported
};

// The socket the BBS passed, taken over for this process and given back:
// whether it is one that the door can take over too. On failure `error`
// is the Winsock error.
bool SocketUsable(int64_t handle, int& error) {
    WSADATA data;
    if ((error = WSAStartup(MAKEWORD(2, 2), &data)) != 0) return false;
    WSAPROTOCOL_INFOW info;
    bool ok = false;
    if (WSADuplicateSocketW(static_cast<SOCKET>(handle), GetCurrentProcessId(), &info) == 0) {
        const SOCKET own =
            WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, WSA_FLAG_OVERLAPPED);
        ok = own != INVALID_SOCKET;
        if (ok) closesocket(own);
    }
    if (!ok) error = WSAGetLastError();
    WSACleanup();
    return ok;
}

// One short line to a caller on the socket when the run is refused before
// the door starts; the reason stays with the sysop (standard error and the
// run log). Never a shutdown: the BBS goes on with the caller.
void TellRefusedCaller(const CallerReach& reach) {
    if (!reach.socketUsable) return;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(static_cast<SOCKET>(reach.info.commHandle), GetCurrentProcessId(), &info) == 0) {
        const SOCKET own =
            WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, WSA_FLAG_OVERLAPPED);
        if (own != INVALID_SOCKET) {
            send(own, kRefusedCallerLine, sizeof kRefusedCallerLine - 1, 0);
            closesocket(own);
        }
    }
    WSACleanup();
}

// How the caller is reached: the socket of a DOOR32.SYS of comm type 2,
// else this process's console or standard handles.
bool ChooseLink(const LaunchOptions& options, CallerReach& reach, std::string& socketHandle) {
    const DropInfo& info = reach.info;
    if (info.commType == 1) {
        Complain(
            "DOOR32.SYS line 1: comm type 1 (a serial port) is not supported by the Windows launcher; "
            "set the door up as a socket door (comm type 2)");
        return false;
    }
    if (info.commType != 2) {
        if (!options.socket) return true;
        Complain(info.commType < 0 ? "--socket: needs a DOOR32.SYS (comm type 2), not this drop file's format"
                                   : "--socket: needs comm type 2 (telnet) on DOOR32.SYS line 1, not " +
                                         std::to_string(info.commType));
        return false;
    }
    if (info.commHandle <= 0) {
        // No handle at all (-1 is "none"): nothing was asked of Winsock.
        Complain("DOOR32.SYS line 2: handle " + std::to_string(info.commHandle) +
                 " names no socket: the BBS must start the door with the caller's socket inherited");
        return false;
    }
    int error = 0;
    if (!SocketUsable(info.commHandle, error)) {
        Complain("DOOR32.SYS line 2: " + std::to_string(info.commHandle) +
                 " is no socket handed to this program (Winsock error " + std::to_string(error) +
                 "): the BBS must start the door with the caller's socket inherited");
        return false;
    }
    reach.socketUsable = true;
    socketHandle = std::to_string(info.commHandle);
    return true;
}

void WriteRunLog(const std::string& dest, const std::string& line) {
    if (dest.empty() || dest == "off") return;
    const HANDLE h = CreateFileA(dest.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string text = line + "\n";
    DWORD n = 0;
    // One write to a file opened for appending only: the lines of nodes
    // ending together do not mix.
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) ||
        n != text.size())
        Complain("cannot write the log " + dest + ": " + Win32Error(GetLastError()));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// The door, run to its end: its exit code, its report in `report` (empty
// when it wrote none). Complains and returns kExitBadInput, `started`
// false, when it cannot start.
int RunDoor(const std::string& door, const std::string& node, const std::string& dataDir, bool logging,
            std::string& report, bool& started) {
    started = false;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (logging) {
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            Complain("cannot make the report pipe: " + Win32Error(GetLastError()));
            return kExitBadInput;
        }
        // The door gets the write end only.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        const std::string fd = std::to_string(reinterpret_cast<uintptr_t>(writeEnd));
        SetEnvironmentVariableA("APPLY_REPORT_FD", fd.c_str());
    }
    const std::string program = launch_os::Native(door);
    std::string command = "\"";
    command += program;
    command += "\" ";
    command += node;
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    started = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             launch_os::Native(dataDir).c_str(), &start, &process) != 0;
    const DWORD startError = GetLastError();
    if (writeEnd != nullptr) CloseHandle(writeEnd);
    if (!started) {
        if (readEnd != nullptr) CloseHandle(readEnd);
        Complain("cannot run " + door + ": " + Win32Error(startError));
        return kExitBadInput;
    }
    CloseHandle(process.hThread);
    if (readEnd != nullptr) {
        char buf[256];
        DWORD n = 0;
        while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) report.append(buf, n);
        CloseHandle(readEnd);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// The run up to the door's end; the exit code. `log` gets the node and the
// caller as far as they are known, `dest` the log's file.
int Launch(int argc, char** argv, RunLog& log, std::string& dest, CallerReach& reach, std::string& ended,
           std::string& terminal) {
    LaunchOptions options;
    if (const int code = ReadCommandLine(argc, argv, options); code != kGoOn) return code;
    LaunchConfig cfg;
    if (!ReadLaunchConfig(options, cfg)) return kExitBadInput;
    dest = cfg.log;
    BridgeRequest request;
    if (const int code = ReadCaller(options.positional, cfg, request, reach.info, log); code != kGoOn) return code;
    std::string socketHandle;
    if (!ChooseLink(options, reach, socketHandle)) return kExitBadInput;
    std::string dataDir, nodeDir;
    if (!SettleDirectories(cfg, request.node, dataDir, nodeDir)) return kExitBadInput;
    if (const int written = WriteNodeRecords(request, reach.info, nodeDir); written != 0) return written;
    const std::string node = std::to_string(request.node);
    SetDoorEnvironment(cfg, options.limits, nodeDir);
    // The caller's socket for the door to take over; none for a caller on the console.
    SetEnvironmentVariableA("APPLY_SOCKET", socketHandle.empty() ? nullptr : socketHandle.c_str());
    if (!request.choice.empty()) Complain(request.choice);
    std::string report;
    const int code = RunDoor(cfg.door, node, dataDir, dest != "off", report, reach.doorStarted);
    if (reach.doorStarted && !ParseRunReport(report, reach.reported, ended, &terminal)) {
        reach.reported = code;
        ended = "no report (the door was killed)";
    }
    return code;
}

}  // namespace

int RunWindows(int argc, char** argv) {
    SetProgramName("applydoor-run");
    // No dialog box for a failed drive or a fault: the error comes back.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    RunLog log;
    std::string dest, ended, terminal;
    CallerReach reach;
    const time_t started = time(nullptr);
    const ULONGLONG startedMs = GetTickCount64();
    const int code = Launch(argc, argv, log, dest, reach, ended, terminal);
    const long seconds = static_cast<long>((GetTickCount64() - startedMs) / 1000);
    if (reach.doorStarted) {
        WriteRunLog(dest, RunLogLine(started, log, seconds, reach.reported, ended, terminal));
        return code;
    }
    if (code != 0) TellRefusedCaller(reach);
    const std::string& why = LastComplaint();
    if (code != 0 || !dest.empty())
        WriteRunLog(dest, RunLogLine(started, log, seconds, code, RefusedOutcome(code, why)));
    return code;
}

}  // namespace records

int main(int argc, char** argv) { return records::RunWindows(argc, argv); }
