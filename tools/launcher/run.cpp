// The launcher: what a BBS names as its door command. It writes the node's
// records with the bridge, then replaces itself with the door, so the door
// has the caller's terminal, its signals and its exit code to itself; or,
// when the caller is on a socket, runs the door behind a relay (relay.h).
#include "tools/launcher/run.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tools/common/cli.h"
#include "tools/launcher/bridge.h"
#include "tools/launcher/door_link.h"
#include "tools/launcher/run_log.h"
#include "tools/launcher/stop_signals.h"

#ifndef APPLY_RUN_DEFAULT_CONFIG
#define APPLY_RUN_DEFAULT_CONFIG "/var/lib/applydoor/applydoor.conf"
#endif

namespace records {
namespace {

struct LaunchConfig {
    std::string path;
    std::string dataDir;
    std::string nodeDir;
    std::string door;
    std::string log;                 // empty: <dataDir>/applydoor-run.log
    std::vector<KeyValue> doorEnv;   // APPLY_* for the door
    std::vector<KeyValue> settings;  // record settings for the bridge
};

std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SelfDir() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    return DirName(buf);
}

bool LoadConfig(const std::string& path, bool mustExist, LaunchConfig& cfg) {
    cfg.path = path;
    std::ifstream in(path, std::ios::binary);
    std::vector<KeyValue> lines;
    if (!in) {
        if (mustExist || errno != ENOENT) {
            Complain("cannot read " + path + ": " + strerror(errno));
            return false;
        }
    } else {
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!ParseKeyValueText(text.str(), path, lines, error)) {
            Complain(error);
            return false;
        }
    }
    for (const KeyValue& kv : lines) {
        if (kv.key == "dataDir") cfg.dataDir = kv.value;
        else if (kv.key == "nodeDir") cfg.nodeDir = kv.value;
        else if (kv.key == "door") cfg.door = kv.value;
        else if (kv.key == "log") cfg.log = kv.value;
        else if (kv.key.rfind("APPLY_", 0) == 0) {
            // A key given again takes its last value, as the record
            // settings (applied in order) and the directories do.
            std::erase_if(cfg.doorEnv, [&](const KeyValue& earlier) { return earlier.key == kv.key; });
            cfg.doorEnv.push_back(kv);
        } else if (FindSetting(kv.key) != nullptr) cfg.settings.push_back(kv);
        else {
            Complain(path + " line " + std::to_string(kv.line) + ": unknown setting " + kv.key);
            return false;
        }
    }
    // Relative paths are taken against the configuration's directory, made
    // absolute now: the launcher changes directory before it starts the door.
    std::string base = DirName(path);
    if (base.empty() || base[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) base = std::string(cwd) + "/" + base;
    }
    const auto anchor = [&](std::string& p) {
        if (!p.empty() && p[0] != '/') p = base + "/" + p;
    };
    if (cfg.dataDir.empty()) cfg.dataDir = base;
    anchor(cfg.dataDir);
    if (cfg.nodeDir.empty()) cfg.nodeDir = cfg.dataDir + "/node%n";
    anchor(cfg.nodeDir);
    if (cfg.door.empty()) cfg.door = SelfDir() + "/applydoor";
    anchor(cfg.door);
    if (cfg.log.empty()) cfg.log = cfg.dataDir + "/applydoor-run.log";
    if (cfg.log != "syslog" && cfg.log != "off") anchor(cfg.log);
    return true;
}

std::string ExpandNode(const std::string& pattern, int node) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'n') {
            out += std::to_string(node);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// mkdir -p; an existing directory is reused.
bool MakeDirs(const std::string& dir) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            Complain("cannot make directory " + partial + ": " + strerror(errno));
            return false;
        }
    }
    return true;
}

// What the door will find in its environment under `name`: the caller's
// own setting wins over the configuration's (see the setenv calls below).
std::string DoorSetting(const LaunchConfig& cfg, const char* name) {
    if (const char* own = getenv(name)) return own;
    for (const KeyValue& kv : cfg.doorEnv)
        if (kv.key == name) return kv.value;
    return "";
}

void PrintRunHelp(FILE* out) {
    fprintf(out,
            "Usage: applydoor-run [-c CONF] [--socket | --connect HOST:PORT [--telnet]] DROPFILE [NODE]\n"
            "\n"
            "The door command for a BBS: reads DROPFILE (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF,\n"
            "or the directory holding it, whose newest drop file is taken), writes the node's\n"
            "CONFIG.NODE and HVDOOR.NODE into its node directory and becomes applydoor NODE\n"
            "in the data directory. NODE defaults to the drop file's.\n"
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

// The configuration file: `option` (-c), else APPLY_RUN_CONFIG, else the
// default; `mustExist` for one that is named.
std::string ConfigPath(const std::string& option, bool& mustExist) {
    mustExist = !option.empty();
    if (mustExist) return option;
    const char* env = getenv("APPLY_RUN_CONFIG");
    mustExist = env != nullptr && *env != '\0';
    return mustExist ? env : DefaultRunConfig();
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

// The limits' values as the door takes them; the launcher's own options
// are checked here, so a typing mistake is a usage error, not a refused run.
bool IdleValue(const std::string& v) {
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stol(v) <= 86400;
}
bool OnOffValue(const std::string& v) { return v == "on" || v == "off"; }

// What a refused run can still tell its caller: the link the launcher was
// asked for, and the comm handle as far as the drop file was read.
struct CallerReach {
    LinkRequest request;
    DropInfo info;
    bool doorStarted = false;
};

// A run refused before the door starts says so to a caller on a socket as
// well, whose BBS may not show the launcher's standard error: one short
// line, the reason staying with the sysop (standard error and the run log).
void TellRefusedCaller(const CallerReach& reach) {
    static const char kLine[] = "\r\nThis door cannot start now; the sysop has been told why.\r\n";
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
    [[maybe_unused]] const ssize_t n = send(fd, kLine, sizeof kLine - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (own) close(fd);
}

// Returned by a step of Launch that found nothing to stop the run for.
constexpr int kGoOn = -1;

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
            if (a == "--idle" && !IdleValue(v))
                return UsageError("--idle " + v + ": takes seconds from 0 (off) to 86400");
            if (a == "--time-limit" && !OnOffValue(v)) return UsageError("--time-limit " + v + ": takes on or off");
            if (a == "--log" && v.empty()) return UsageError("--log: needs a file, syslog or off");
            options.limits.push_back({a == "--idle"  ? "APPLY_IDLE_SECONDS"
                                      : a == "--log" ? "log"
                                                     : "APPLY_TIME_LIMIT",
                                      v, "", 0});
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

// The drop file read and the node settled, which the log line names as far
// as they are known; kGoOn or the exit code.
int ReadCaller(const LaunchOptions& options, const LaunchConfig& cfg, BridgeRequest& request, DropInfo& info,
               RunLog& log) {
    request.dropFile = options.positional[0];
    request.formatOption = false;
    if (options.positional.size() == 2 && !ParseNode(options.positional[1], request.node))
        return UsageError("NODE " + options.positional[1] + ": must be a number from 1 to 255");
    log.node = request.node;
    request.settings = cfg.settings;
    request.portMap = DoorSetting(cfg, "APPLY_FOSSIL");
    const bool read = ReadDropFile(request, info);
    log.node = request.node;
    log.caller = info.alias.empty() ? info.realName : info.alias;
    return read ? kGoOn : kExitBadInput;
}

// The data directory, which must exist, and the node's, made when it does
// not: both absolute. Complains and returns false when either cannot serve.
bool SettleDirectories(const LaunchConfig& cfg, int nodeNumber, std::string& dataDir, std::string& nodeDir) {
    struct stat st;
    if (stat(cfg.dataDir.c_str(), &st) != 0 && errno == ENOENT) {
        Complain("data directory " + cfg.dataDir + ": does not exist; make it, writable by the BBS's user, " +
                 "or name another with dataDir= in a configuration file outside it, given with -c FILE or " +
                 "APPLY_RUN_CONFIG (this run's is " + cfg.path + ")");
        return false;
    }
    if (!AbsoluteDir(cfg.dataDir, dataDir)) return false;
    const std::string wanted = ExpandNode(cfg.nodeDir, nodeNumber);
    if (!MakeDirs(wanted) || !AbsoluteDir(wanted, nodeDir)) return false;

    // SYSTEM gets a backslash appended by the door, then "\CONFIG.<node>";
    // the door cuts names to 79 characters and would not find a cut one.
    const std::string node = std::to_string(nodeNumber);
    if (nodeDir.size() + 9 + node.size() > 79) {
        Complain("node directory " + nodeDir + ": " + std::to_string(nodeDir.size()) + " characters long; with node " +
                 node + " the door can use at most " + std::to_string(79 - 9 - node.size()) + " (set nodeDir in " +
                 cfg.path + ")");
        return false;
    }
    return true;
}

// The node's two records, written whole or not at all; the exit code.
int WriteNodeRecords(const BridgeRequest& request, const DropInfo& info, const std::string& nodeDir) {
    RecordImages images;
    if (!BuildRecords(request, info, nodeDir, images)) return kExitBadInput;
    const std::string node = std::to_string(request.node);
    return WriteRecords(images, nodeDir + "/CONFIG." + node, nodeDir + "/HVDOOR." + node);
}

// The door's settings: the configuration's under the caller's own
// environment, the launcher's defaults under both, the run's options over
// everything, and SYSTEM naming the node's directory.
void SetDoorEnvironment(const LaunchConfig& cfg, const std::vector<KeyValue>& limits, const std::string& nodeDir) {
    for (const KeyValue& kv : cfg.doorEnv)
        setenv(kv.key.c_str(), kv.value.c_str(), 0);  // the caller's environment wins
    // The caller's terminal says which it is when asked; one that does not
    // answer is taken for CP437: a BBS caller's terminal is CP437 far more
    // often than not, and BBSes that serve UTF-8 callers convert a door's
    // CP437 output themselves.
    setenv("APPLY_CHARSET", "auto:cp437", 0);
    // Door kits end idle and timed-out sessions; here that is the default.
    setenv("APPLY_IDLE_SECONDS", "300", 0);
    setenv("APPLY_TIME_LIMIT", "on", 0);
    for (const KeyValue& kv : limits)
        if (kv.key != "log") setenv(kv.key.c_str(), kv.value.c_str(), 1);
    setenv("SYSTEM", nodeDir.c_str(), 1);
}

// How the caller is reached, and which drop file was taken: to the trace
// when the node is traced, kept off the caller's screen; the drop file's
// choice otherwise to stderr.
void NoteChoices(const std::string& linkNote, const std::string& dropFileChoice) {
    TraceNote("applydoor-run: " + linkNote);
    if (!dropFileChoice.empty() && !TraceNote("applydoor-run: " + dropFileChoice)) Complain(dropFileChoice);
}

// This process becomes the door; it returns only when the door could not
// start, and then the logger, when there is one, has the refusal.
int BecomeDoor(const std::string& door, const std::string& node, bool doorTakesHeld, int reportFd, CallerReach& reach) {
    if (!doorTakesHeld) ReleaseStopSignals();
    char* const doorArgv[] = {const_cast<char*>("applydoor"), const_cast<char*>(node.c_str()), nullptr};
    execv(door.c_str(), doorArgv);
    reach.doorStarted = false;
    Complain("cannot run " + door + ": " + strerror(errno));
    if (reportFd >= 0) {
        // The logger is waiting already: it writes the line.
        const std::string line = std::to_string(kExitBadInput) + " refused at start-up\n";
        [[maybe_unused]] const ssize_t n = write(reportFd, line.data(), line.size());
        close(reportFd);
    }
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
    // From here on the logger writes the run's line, from the door's report.
    const int reportFd = log.dest.empty() ? -1 : StartRunLogger(log);
    if (reportFd >= 0) log.dest.clear();
    reach.doorStarted = true;
    // applydoor takes the held signals once it handles them; any other door
    // program starts with them unblocked, as a BBS would start it.
    const bool doorTakesHeld = cfg.door.substr(cfg.door.rfind('/') + 1) == "applydoor";
    if (link.fd < 0) return BecomeDoor(cfg.door, node, doorTakesHeld, reportFd, reach);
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
    if (const int code = ReadCaller(options, cfg, request, reach.info, log); code != kGoOn) return code;
    DoorLink link;
    std::string linkNote;
    if (!ChooseLink(reach.request, reach.info, link, linkNote)) return kExitBadInput;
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
    const long seconds = RunSeconds(startedMs);
    if (StopSignal() != 0) {
        // Ended by the BBS before the door ran, whatever else stopped it.
        WriteRunLog(log, RunLogLine(started, log, seconds, kExitHungUp, "hung up"));
        return kExitHungUp;
    }
    if (code != 0) TellRefusedCaller(reach);
    const std::string& why = LastComplaint();
    WriteRunLog(log, RunLogLine(started, log, seconds, code,
                                why.empty() || code == 0 ? "refused at start-up" : "refused at start-up: " + why));
    return code;
}

}  // namespace records
