// The launcher's steps up to the door that are the same on Linux (run.cpp)
// and Windows (tools/windows/launcher.cpp): the configuration file and its
// keys, the limits given on the command line, the drop file read for the
// node, the data and node directories, the node's records, the door's
// environment, and what a run refused before the door says. What they need
// of the system is in launch_os.h.
#pragma once

#include <string>
#include <vector>

#include "tools/common/images.h"
#include "tools/launcher/bridge.h"
#include "tools/launcher/run_log.h"

namespace records {

// Returned by a step that found nothing to stop the run for.
constexpr int kGoOn = -1;

struct LaunchConfig {
    std::string path;
    std::string base;  // what relative paths in it are taken against
    std::string dataDir;
    std::string nodeDir;
    std::string door;
    std::string log;                 // empty: <dataDir>/applydoor-run.log
    std::vector<KeyValue> doorEnv;   // APPLY_* for the door
    std::vector<KeyValue> settings;  // record settings for the bridge
};

// The configuration file: `option` (-c), else APPLY_RUN_CONFIG, else the
// default; `mustExist` for one that is named.
std::string ConfigPath(const std::string& option, bool& mustExist);
// Reads the configuration at `path`, a missing one (unless `mustExist`)
// leaving every default; relative paths made into ones against its
// directory. Complains and returns false when it cannot be used.
bool LoadConfig(const std::string& path, bool mustExist, LaunchConfig& cfg);
// `path` taken against the configuration's directory when it is relative.
std::string Anchored(const LaunchConfig& cfg, const std::string& path);

// The limits' values as the door takes them (--idle, --time-limit): checked
// by the launcher, so a typing mistake is a usage error, not a refused run.
// Adds option `option` with `value` to `limits` under the name the door
// (or, for --log, the configuration) knows it by; kGoOn or the usage error.
int AddLimit(const std::string& option, const std::string& value, std::vector<KeyValue>& limits);

// What the door will find in its environment under `name`: the caller's
// own setting wins over the configuration's (see SetDoorEnvironment).
std::string DoorSetting(const LaunchConfig& cfg, const char* name);

// The drop file (`positional`: DROPFILE [NODE]) read and the node settled,
// which the log line names as far as they are known; kGoOn or the exit code.
int ReadCaller(const std::vector<std::string>& positional, const LaunchConfig& cfg, BridgeRequest& request,
               DropInfo& info, RunLog& log);

// "%n" in a node directory's pattern stands for the node's number.
std::string ExpandNode(const std::string& pattern, int node);
// The data directory, which must exist, and the node's, made when it does
// not: both absolute. Complains and returns false when either cannot serve.
bool SettleDirectories(const LaunchConfig& cfg, int nodeNumber, std::string& dataDir, std::string& nodeDir);
// The node's two records, written whole or not at all; the exit code.
int WriteNodeRecords(const BridgeRequest& request, const DropInfo& info, const std::string& nodeDir);

// The door's settings: the configuration's under the caller's own
// environment, the launcher's defaults under both, the run's options over
// everything, and SYSTEM naming the node's directory.
void SetDoorEnvironment(const LaunchConfig& cfg, const std::vector<KeyValue>& limits, const std::string& nodeDir);

// What a caller on a socket is told of a run refused before the door
// starts, whose BBS may not show the launcher's standard error: one short
// line, the reason staying with the sysop (standard error and the run log).
inline constexpr char kRefusedCallerLine[] = "\r\nThis door cannot start now; the sysop has been told why.\r\n";
// How the run log's line of a run that ended before the door says it
// ended: `why` the reason, when there is one to give.
std::string RefusedOutcome(int code, const std::string& why);

}  // namespace records
