#include "tools/launcher/launch.h"

#include <errno.h>
#include <string.h>

#include "tools/common/cli.h"
#include "tools/launcher/launch_os.h"

namespace records {

std::string ConfigPath(const std::string& option, bool& mustExist) {
    mustExist = !option.empty();
    if (mustExist) return launch_os::Portable(option);
    std::string env;
    mustExist = launch_os::GetEnv("APPLY_RUN_CONFIG", env) && !env.empty();
    return launch_os::Portable(mustExist ? env : launch_os::DefaultConfig());
}

std::string Anchored(const LaunchConfig& cfg, const std::string& path) {
    return path.empty() || launch_os::IsAbsolute(path) ? path : cfg.base + "/" + path;
}

bool LoadConfig(const std::string& path, bool mustExist, LaunchConfig& cfg) {
    cfg.path = path;
    std::string text;
    std::vector<KeyValue> lines;
    if (!launch_os::ReadConfigText(path, text)) {
        if (mustExist || !launch_os::ReadFailedAsMissing(path)) {
            Complain("cannot read " + path + ": " + strerror(errno));
            return false;
        }
    } else {
        std::string error;
        if (!ParseKeyValueText(text, path, lines, error)) {
            Complain(error);
            return false;
        }
    }
    for (const KeyValue& kv : lines) {
        if (kv.key == "dataDir") cfg.dataDir = launch_os::Portable(kv.value);
        else if (kv.key == "nodeDir") cfg.nodeDir = launch_os::Portable(kv.value);
        else if (kv.key == "door") cfg.door = launch_os::Portable(kv.value);
        else if (kv.key == "log") cfg.log = launch_os::Portable(kv.value);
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
    cfg.base = launch_os::AnchorBase(launch_os::DirName(path));
    if (cfg.dataDir.empty()) cfg.dataDir = cfg.base;
    cfg.dataDir = Anchored(cfg, cfg.dataDir);
    if (cfg.nodeDir.empty()) cfg.nodeDir = cfg.dataDir + "/node%n";
    cfg.nodeDir = Anchored(cfg, cfg.nodeDir);
    if (cfg.door.empty()) cfg.door = launch_os::DefaultDoor();
    cfg.door = Anchored(cfg, cfg.door);
    if (cfg.log.empty()) cfg.log = cfg.dataDir + "/applydoor-run.log";
    if (cfg.log != "syslog" && cfg.log != "off") cfg.log = Anchored(cfg, cfg.log);
    return true;
}

namespace {

bool IdleValue(const std::string& v) {
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stol(v) <= 86400;
}

}  // namespace

int AddLimit(const std::string& option, const std::string& value, std::vector<KeyValue>& limits) {
    if (option == "--idle" && !IdleValue(value))
        return UsageError("--idle " + value + ": takes seconds from 0 (off) to 86400");
    if (option == "--time-limit" && value != "on" && value != "off")
        return UsageError("--time-limit " + value + ": takes on or off");
    limits.push_back({option == "--idle"  ? "APPLY_IDLE_SECONDS"
                      : option == "--log" ? "log"
                                          : "APPLY_TIME_LIMIT",
                      value, "", 0});
    return kGoOn;
}

std::string DoorSetting(const LaunchConfig& cfg, const char* name) {
    std::string own;
    if (launch_os::GetEnv(name, own)) return own;
    for (const KeyValue& kv : cfg.doorEnv)
        if (kv.key == name) return kv.value;
    return "";
}

int ReadCaller(const std::vector<std::string>& positional, const LaunchConfig& cfg, BridgeRequest& request,
               DropInfo& info, RunLog& log) {
    request.dropFile = launch_os::Portable(positional[0]);
    request.formatOption = false;
    if (positional.size() == 2 && !ParseNode(positional[1], request.node))
        return UsageError("NODE " + positional[1] + ": must be a number from 1 to 255");
    log.node = request.node;
    request.settings = cfg.settings;
    request.portMap = DoorSetting(cfg, "APPLY_FOSSIL");
    const bool read = ReadDropFile(request, info);
    log.node = request.node;
    log.caller = info.alias.empty() ? info.realName : info.alias;
    return read ? kGoOn : kExitBadInput;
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

bool SettleDirectories(const LaunchConfig& cfg, int nodeNumber, std::string& dataDir, std::string& nodeDir) {
    if (launch_os::Missing(cfg.dataDir)) {
        Complain("data directory " + cfg.dataDir + ": does not exist; make it, writable by the BBS's user, " +
                 "or name another with dataDir= in " + launch_os::kOtherConfigFile + " given with -c FILE or " +
                 "APPLY_RUN_CONFIG (this run's is " + cfg.path + ")");
        return false;
    }
    if (!AbsoluteDir(cfg.dataDir, dataDir)) return false;
    const std::string wanted = ExpandNode(cfg.nodeDir, nodeNumber);
    if (!launch_os::MakeDirs(wanted) || !AbsoluteDir(wanted, nodeDir)) return false;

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

int WriteNodeRecords(const BridgeRequest& request, const DropInfo& info, const std::string& nodeDir) {
    RecordImages images;
    if (!BuildRecords(request, info, nodeDir, images)) return kExitBadInput;
    const std::string node = std::to_string(request.node);
    return WriteRecords(images, nodeDir + "/CONFIG." + node, nodeDir + "/HVDOOR." + node);
}

void SetDoorEnvironment(const LaunchConfig& cfg, const std::vector<KeyValue>& limits, const std::string& nodeDir) {
    for (const KeyValue& kv : cfg.doorEnv) launch_os::SetEnv(kv.key.c_str(), kv.value, false);
    // The caller's terminal says which it is when asked; one that does not
    // answer is taken for CP437: a BBS caller's terminal is CP437 far more
    // often than not, and BBSes that serve UTF-8 callers convert a door's
    // CP437 output themselves.
    launch_os::SetEnv("APPLY_CHARSET", "auto:cp437", false);
    // Door kits end idle and timed-out sessions; here that is the default.
    launch_os::SetEnv("APPLY_IDLE_SECONDS", "300", false);
    launch_os::SetEnv("APPLY_TIME_LIMIT", "on", false);
    for (const KeyValue& kv : limits)
        if (kv.key != "log") launch_os::SetEnv(kv.key.c_str(), kv.value, true);
    launch_os::SetEnv("SYSTEM", launch_os::Native(nodeDir), true);
}

std::string RefusedOutcome(int code, const std::string& why) {
    return why.empty() || code == 0 ? "refused at start-up" : "refused at start-up: " + why;
}

}  // namespace records
