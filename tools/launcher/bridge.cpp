#include "tools/launcher/bridge.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/common/cli.h"
#include "tools/launcher/portmap.h"

namespace records {

namespace {

// A directory stands for the drop file in it (DOOR32.SYS, DOOR.SYS or
// DORINFOn.DEF, names in any case): the newest by modification time, so a
// stale file left by an earlier call loses to the one just written. Equal
// times go to DOOR32.SYS, then DOOR.SYS, then DORINFOn.DEF, then the name.
bool FindDropFile(std::string& path, std::string& choice) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return true;  // not a directory: the file itself
    const std::string dir = path + (path.back() == '/' ? "" : "/");
    struct Candidate {
        std::string name;
        int rank;
        timespec modified;
    };
    std::vector<Candidate> found;
    while (const dirent* e = readdir(d)) {
        DropFormat format;
        int node;
        struct stat st;
        if (!FormatFromName(e->d_name, format, node) || stat((dir + e->d_name).c_str(), &st) != 0 ||
            S_ISDIR(st.st_mode))
            continue;
        const int rank = format == DropFormat::Door32 ? 1 : format == DropFormat::DoorSys ? 2 : 3;
        found.push_back({e->d_name, rank, st.st_mtim});
    }
    closedir(d);
    if (found.empty()) {
        Complain(path + ": holds no DOOR32.SYS, DOOR.SYS or DORINFOn.DEF");
        return false;
    }
    const auto before = [](const Candidate& a, const Candidate& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.name < b.name;
    };
    std::sort(found.begin(), found.end(), before);
    path = dir + found[0].name;
    if (found.size() > 1) {
        choice =
            "took " + path + ", the newest of " + std::to_string(found.size()) + " drop files in " + dir + " (also ";
        for (size_t i = 1; i < found.size(); ++i) choice += (i > 1 ? ", " : "") + found[i].name;
        choice += ")";
    }
    return true;
}

}  // namespace

bool ReadDropFile(BridgeRequest& request, DropInfo& info) {
    if (!FindDropFile(request.dropFile, request.choice)) return false;
    // A file that is not there is said so, before its name is looked at.
    if (access(request.dropFile.c_str(), F_OK) != 0) {
        Complain("cannot read " + request.dropFile + ": " + strerror(errno));
        return false;
    }
    int nodeFromName = 0;
    DropFormat byName;
    const bool named = FormatFromName(request.dropFile, byName, nodeFromName);
    if (!request.formatGiven) {
        if (!named) {
            Complain(
                request.dropFile + ": cannot tell the drop file's format from its name; " +
                (request.formatOption ? "use --format" : "name it DOOR32.SYS, DOOR.SYS or DORINFOn.DEF (any case)"));
            return false;
        }
        request.format = byName;
    }
    std::ifstream in(request.dropFile, std::ios::binary);
    if (!in) {
        Complain("cannot read " + request.dropFile + ": " + strerror(errno));
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!ParseDropFile(text.str(), request.format, request.dropFile, info, error)) {
        Complain(error);
        return false;
    }
    if (request.node == 0) {
        const int fileNode = info.node != 0 ? info.node : nodeFromName;
        if (fileNode < 1 || fileNode > 255) {
            Complain(request.dropFile + ": names no node from 1 to 255; give NODE");
            return false;
        }
        request.node = fileNode;
    }
    return true;
}

bool AbsoluteDir(const std::string& dir, std::string& out) {
    char resolved[PATH_MAX];
    struct stat st;
    if (realpath(dir.c_str(), resolved) == nullptr || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        Complain(dir + ": not a directory" + (errno != 0 ? std::string(" (") + strerror(errno) + ")" : ""));
        return false;
    }
    out = resolved;
    return true;
}

namespace {

// The door cuts file names to 79 characters and will not open a cut name.
constexpr size_t kMaxName = 79;

bool FitsDoor(const std::string& setting, const std::string& dir, size_t suffix, int node) {
    if (dir.size() + suffix <= kMaxName) return true;
    Complain(setting + " " + dir + ": " + std::to_string(dir.size()) + " characters long; with node " +
             std::to_string(node) + " the door can use at most " + std::to_string(kMaxName - suffix) +
             " (choose a shorter directory)");
    return false;
}

}  // namespace

bool BuildRecords(const BridgeRequest& request, const DropInfo& info, const std::string& dir, RecordImages& images) {
    MapDropInfo(info, dir, request.statusBar, request.colours, PortMapNames(request.portMap, info.port), images);
    if (!ApplySettings(images, request.settings)) return false;

    // Check the directories finally in the records, settings included.
    const auto text = [&](uint16_t offset) {
        return std::string(reinterpret_cast<const char*>(images.config + offset + 1), images.config[offset]);
    };
    const size_t digits = std::to_string(request.node).size();
    if (!FitsDoor("dropFileDir", text(config_offset::dropFileDir), 8 + digits, request.node))
        return false;  // "\HVDOOR.<node>"
    if (images.caller[caller_offset::captureOn] != 0 &&
        !FitsDoor("captureDir", text(config_offset::captureDir), 10 + digits, request.node))
        return false;  // "\HVCAP<node>.CAP"
    return true;
}

namespace {

bool ParseColour(const std::string& option, const std::string& value, uint8_t& out) {
    int n = 0;
    bool ok = !value.empty() && value.size() <= 3;
    for (char c : value) {
        ok = ok && c >= '0' && c <= '9';
        n = n * 10 + (c - '0');
    }
    if (!ok || n > 255) {
        UsageError(option + ": needs a colour number from 0 to 255");
        return false;
    }
    out = static_cast<uint8_t>(n);
    return true;
}

}  // namespace

int Bridge(int argc, char** argv) {
    BridgeRequest request;
    std::vector<std::string> positional;
    std::vector<KeyValue> fromFiles, fromArgs;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-status-bar") {
            request.statusBar = false;
            continue;
        }
        if (a == "--format" || a == "--bar-color" || a == "--bar-background" || a == "--bar-alert-color" || a == "-f") {
            if (i + 1 >= argc) return UsageError(a + ": needs a value");
            const std::string v = argv[++i];
            if (a == "--format") {
                if (!ParseFormatName(v, request.format))
                    return UsageError("--format: must be door32, doorsys or dorinfo");
                request.formatGiven = true;
            } else if (a == "-f") {
                if (!ReadSettingsFile(v, fromFiles)) return kExitBadInput;
            } else {
                uint8_t& slot = a == "--bar-color"        ? request.colours.text
                                : a == "--bar-background" ? request.colours.back
                                                          : request.colours.alert;
                if (!ParseColour(a, v, slot)) return kExitUsage;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError(a + ": unknown option");
        } else if (a.find('=') != std::string::npos) {
            fromArgs.push_back(SplitSetting(a));
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 2 || positional.size() > 3) return UsageError("bridge: needs DROPFILE DIR [NODE]");
    request.dropFile = positional[0];
    if (positional.size() == 3 && !ParseNode(positional[2], request.node))
        return UsageError("NODE " + positional[2] + ": must be a number from 1 to 255");
    request.settings = fromFiles;
    request.settings.insert(request.settings.end(), fromArgs.begin(), fromArgs.end());

    // The door run on these records is expected to have this environment.
    const char* portMap = getenv("APPLY_FOSSIL");
    request.portMap = portMap != nullptr ? portMap : "";

    DropInfo info;
    if (!ReadDropFile(request, info)) return kExitBadInput;
    if (!request.choice.empty()) Complain(request.choice);
    std::string dir;
    if (!AbsoluteDir(positional[1], dir)) return kExitBadInput;
    RecordImages images;
    if (!BuildRecords(request, info, dir, images)) return kExitBadInput;
    const std::string node = std::to_string(request.node);
    return WriteRecords(images, dir + "/CONFIG." + node, dir + "/HVDOOR." + node);
}

}  // namespace records
