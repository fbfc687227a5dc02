// The launcher: what a BBS names as its door command. It writes the node's
// records with the bridge, then replaces itself with the door, so the door
// has the caller's terminal, its signals and its exit code to itself; or,
// when the caller is on a socket, runs the door behind a relay (relay.h).
#include "tools/launcher/run.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/common/cli.h"
#include "tools/launcher/bridge.h"
#include "tools/launcher/door_link.h"
#include "tools/launcher/launch.h"
#include "tools/launcher/run_log.h"
#include "tools/launcher/stop_signals.h"

#ifndef APPLY_RUN_DEFAULT_CONFIG
#define APPLY_RUN_DEFAULT_CONFIG "/var/lib/applydoor/applydoor.conf"
#endif

namespace records {
namespace {

void PrintRunHelp(FILE* out) {
    fprintf(out,
            "Usage: applydoor-run [-c CONF] [--socket | --connect HOST:PORT [--telnet]] DROPFILE [NODE]\n"
            "\n"
            "The door command for a BBS: reads DROPFILE (DOOR.SYS, DOOR32.SYS, DORINFOn.DEF,\n"
            "CHAIN.TXT, PCBOARD.SYS, CALLINFO.BBS, SFDOORS.DAT, DOORFILE.SR, TRIBBS.SYS or\n"
            "EXITINFO.BBS, or the directory holding it, whose newest drop file is taken),\n"
            "writes the node's CONFIG.NODE and HVDOOR.NODE into its node directory and\n"
            "becomes applydoor NODE in the data directory. NODE defaults to the drop file's.\n"
            "\n"
            "  -c CONF              the configuration file (else $APPLY_RUN_CONFIG, else\n"
            "                       %s)\n"
            "  --socket             the caller's socket named in DOOR32.SYS must be used\n"
            "  --connect HOST:PORT  relay the door to the BBS's server at HOST:PORT\n"
            "  --telnet             with --connect: the connection speaks telnet\n"
            "  --idle SECONDS       end the session after SECONDS without a key (default 300, 0 off)\n"
            "  --time-limit on|off  end the session when the caller's time is up (default on)\n"
            "  --log FILE|syslog|off  where the run's line goes (default DATADIR/applydoor-run.log)\n"
            "  -h, --help           this text\n"
            "\n"
            "Exit status: the door's; before the door starts, 1 for a configuration, drop\n"
            "file or directory that cannot be used, 2 for a wrong command line, 3 when the\n"
            "records cannot be written. See applydoor-run(1).\n",
            DefaultRunConfig());
}

}  // namespace

const char* DefaultRunConfig() { return APPLY_RUN_DEFAULT_CONFIG; }

bool LauncherDataFiles(const std::string& configOption, std::string& applys, std::string& log) {
    bool mustExist;
    const std::string path = ConfigPath(configOption, mustExist);
    LaunchConfig cfg;
    if (!LoadConfig(path, mustExist, cfg)) return false;
    applys = cfg.dataDir + "/applys.txt";
    log = cfg.log == "off" || cfg.log == "syslog" ? "" : cfg.log;
    return true;
}

namespace {

// What a refused run can still tell its caller: the link the launcher was
// asked for, and the comm handle as far as the drop file was read.
struct CallerReach {
    LinkRequest request;
    DropInfo info;
    bool doorStarted = false;
    bool doorNotRun = false;  // its exec failed: logged as "refused at start-up", the reason on stderr
};

// A run refused before the door starts says so to a caller on a socket as
// well (kRefusedCallerLine).
void TellRefusedCaller(const CallerReach& reach) {
    int fd = -1;
    bool own = false;
    std::string host, port, error;
    if (!reach.request.connect.empty()) {
        if (!SplitHostPort(reach.request.connect, host, port) || !ConnectBack(host, port, 1000, fd, error)) return;
        own = true;
    } else if (reach.info.commType == 2 && InspectHandle(reach.info.commHandle) == HandleKind::Socket) {
        fd = static_cast<int>(reach.info.commHandle);
    } else {
        return;
    }
    // A caller who reads nothing does not hold the launcher.
    signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t n =
        send(fd, kRefusedCallerLine, sizeof kRefusedCallerLine - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (own) close(fd);
}

// The launcher's command line.
struct LaunchOptions {
    std::string configPath;               // -c; empty: APPLY_RUN_CONFIG or the default
    std::vector<KeyValue> limits;         // --idle, --time-limit, --log: they win over everything
    std::vector<std::string> positional;  // DROPFILE [NODE]
};

// The options of the link that exclude or need each other.
int CheckLinkRequest(const LinkRequest& linkRequest) {
    if (linkRequest.socket && !linkRequest.connect.empty())
        return UsageError("--socket, --connect: they exclude each other");
    std::string host, port;
    if (!linkRequest.connect.empty() && !SplitHostPort(linkRequest.connect, host, port))
        return UsageError("--connect " + linkRequest.connect + ": needs HOST:PORT (a port from 1 to 65535)");
    if (linkRequest.telnet && linkRequest.connect.empty())
        return UsageError("--telnet: goes with --connect (an inherited socket speaks telnet already)");
    return kGoOn;
}

// Reads the options into `options` and the link request; kGoOn, or the exit
// code of a usage error or of --help.
int ReadCommandLine(int argc, char** argv, LaunchOptions& options, LinkRequest& linkRequest) {
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-c") {
            if (i + 1 >= argc) return UsageError("-c: needs a file");
            options.configPath = argv[++i];
        } else if (a == "--connect") {
            if (i + 1 >= argc) return UsageError("--connect: needs HOST:PORT");
            linkRequest.connect = argv[++i];
        } else if (a == "--socket" || a == "--telnet") {
            (a == "--socket" ? linkRequest.socket : linkRequest.telnet) = true;
        } else if (a == "-h" || a == "--help") {
            PrintRunHelp(stdout);
            return 0;
        } else if (a == "--idle" || a == "--time-limit" || a == "--log") {
            if (i + 1 >= argc) return UsageError(a + ": needs a value");
            const std::string v = argv[++i];
            if (a == "--log" && v.empty()) return UsageError("--log: needs a file, syslog or off");
            if (const int code = AddLimit(a, v, options.limits); code != kGoOn) return code;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError(a + ": unknown option");
        } else {
            options.positional.push_back(a);
        }
    }
    if (options.positional.empty() || options.positional.size() > 2)
        return UsageError("command line: expected DROPFILE [NODE]");
    return CheckLinkRequest(linkRequest);
}

// The configuration with the run's --log over its own, and the log's
// destination from it.
bool ReadLaunchConfig(const LaunchOptions& options, LaunchConfig& cfg, RunLog& log) {
    bool mustExist;
    const std::string path = ConfigPath(options.configPath, mustExist);
    if (!LoadConfig(path, mustExist, cfg)) return false;
    for (const KeyValue& kv : options.limits)
        if (kv.key == "log") cfg.log = kv.value;
    log.dest = cfg.log == "off" ? "" : cfg.log;
    return true;
}

// How the caller is reached, and which drop file was taken: to the trace
// when the node is traced, kept off the caller's screen; the drop file's
// choice otherwise to stderr.
void NoteChoices(const std::string& linkNote, const std::string& dropFileChoice) {
    TraceNote("applydoor-run: " + linkNote);
    if (!dropFileChoice.empty() && !TraceNote("applydoor-run: " + dropFileChoice)) Complain(dropFileChoice);
}

// This process becomes the door, the exec logger (when Launch started one)
// given the run first; it returns only when the door could not start, a
// refused run for Run to log.
int BecomeDoor(const std::string& door, const std::string& node, bool doorTakesHeld, CallerReach& reach) {
    char* const doorArgv[] = {const_cast<char*>("applydoor"), const_cast<char*>(node.c_str()), nullptr};
    HandOverRunLog();
    // System calls only from here to the exec (see HandOverRunLog).
    if (!doorTakesHeld) ReleaseStopSignals();
    execv(door.c_str(), doorArgv);
    reach.doorStarted = false;
    reach.doorNotRun = true;
    Complain("cannot run " + door + ": " + strerror(errno));
    return kExitBadInput;
}

// The door on node `node`, with the logger waiting for its report: behind
// the relay when the caller is on a socket, else in this process's place.
// Returns the relay's exit code, or that of a door that could not start.
int StartDoor(const LaunchConfig& cfg, const DoorLink& link, const std::string& node, RunLog& log, CallerReach& reach) {
    fflush(nullptr);
    // A caller gone already (the BBS's SIGHUP or SIGTERM) gets no door; one
    // that goes from here on is the door's to take as a hang-up.
    if (HoldStopSignals() != 0) return kExitHungUp;
    // applydoor takes the held signals once it handles them; any other door
    // program starts with them unblocked, as a BBS would start it.
    const bool doorTakesHeld = cfg.door.substr(cfg.door.rfind('/') + 1) == "applydoor";
    // From here on the logger writes the run's line, from the door's report.
    reach.doorStarted = true;
    if (link.fd < 0) return BecomeDoor(cfg.door, node, doorTakesHeld, reach);
    if (!log.dest.empty() && StartRunLogger(log) >= 0) log.dest.clear();
    DoorCommand command{cfg.door, {"applydoor", node}};
    command.takesHeldSignals = doorTakesHeld;
    command.rowsFromCaller = !DoorScreenSize(getenv("APPLY_SCREEN"), command.columns, command.rows);
    return RelayDoor(link, command);
}

// The run up to the door: the command line, the configuration, the drop
// file, how the caller is reached, the node's directory and records, the
// door's environment, then the door. Returns the exit code of a run that
// stops before the door (or of the relay's door).
int Launch(int argc, char** argv, RunLog& log, CallerReach& reach) {
    LaunchOptions options;
    if (const int code = ReadCommandLine(argc, argv, options, reach.request); code != kGoOn) return code;
    LaunchConfig cfg;
    if (!ReadLaunchConfig(options, cfg, log)) return kExitBadInput;
    BridgeRequest request;
    if (const int code = ReadCaller(options.positional, cfg, request, reach.info, log); code != kGoOn) return code;
    DoorLink link;
    std::string linkNote;
    if (!ChooseLink(reach.request, reach.info, link, linkNote)) return kExitBadInput;
    // A run that becomes the door has its logger started now, while the
    // records are written; the relay starts its own.
    if (link.fd < 0 && !log.dest.empty()) StartExecLogger(log);
    std::string dataDir, nodeDir;
    if (!SettleDirectories(cfg, request.node, dataDir, nodeDir)) return kExitBadInput;
    if (const int written = WriteNodeRecords(request, reach.info, nodeDir); written != 0) return written;
    SetDoorEnvironment(cfg, options.limits, nodeDir);
    if (chdir(dataDir.c_str()) != 0) {
        Complain("cannot change to " + dataDir + ": " + strerror(errno));
        return kExitBadInput;
    }
    NoteChoices(linkNote, request.choice);
    return StartDoor(cfg, link, std::to_string(request.node), log, reach);
}

}  // namespace

// Whatever stops the launcher before the door runs is logged as a refused
// run; once the door runs, the logger writes the line.
int Run(int argc, char** argv) {
    PrepareLauncherProcess();
    SetProgramName("applydoor-run");
    // Under a file-size limit a write (the records, the log line) fails and is
    // said so rather than SIGXFSZ ending the launcher or its logger without a
    // word; the door ignores the signal as well.
    signal(SIGXFSZ, SIG_IGN);
    RunLog log;
    CallerReach reach;
    const time_t started = time(nullptr);
    const int64_t startedMs = MonotonicMs();
    const int code = Launch(argc, argv, log, reach);
    if (reach.doorStarted) return code;  // the relay's door: the logger wrote the line
    WithdrawRunLog();
    const long seconds = RunSeconds(startedMs);
    if (StopSignal() != 0) {
        // Ended by the BBS before the door ran, whatever else stopped it.
        WriteRunLog(log, RunLogLine(started, log, seconds, kExitHungUp, "hung up"));
        return kExitHungUp;
    }
    if (code != 0) TellRefusedCaller(reach);
    const std::string& why = reach.doorNotRun ? std::string() : LastComplaint();
    WriteRunLog(log, RunLogLine(started, log, seconds, code, RefusedOutcome(code, why)));
    return code;
}

}  // namespace records
