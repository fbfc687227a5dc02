#include "tools/launcher/bridge.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/common/cli.h"
#include "tools/launcher/portmap.h"

namespace records {

namespace {

// A directory stands for the drop file in it (any of the names
// FormatFromName knows, in any case): the newest by modification time, so a
// stale file left by an earlier call loses to the one just written. Files
// written within 2 s of the newest (a BBS writes its whole set at once, and
// FAT keeps times to 2 s) are ranked by format, the one that carries the
// most of what the status bar shows first; then the newer, then the name.
constexpr int64_t kTogetherNs = 2'000'000'000;

#ifdef _WIN32
// Windows: whole seconds, and either slash parts a path.
int64_t ModifiedNs(const struct stat& st) { return static_cast<int64_t>(st.st_mtime) * 1'000'000'000; }
bool IsSlash(char c) { return c == '/' || c == '\\'; }
size_t LastSlash(const std::string& path) { return path.find_last_of("/\\"); }
#else
int64_t ModifiedNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}
bool IsSlash(char c) { return c == '/'; }
size_t LastSlash(const std::string& path) { return path.rfind('/'); }
#endif

// A DOOR32.SYS with comm type 2 names the caller's socket: of the files
// written together it comes first, the one by which the door reaches the
// caller.
bool NamesSocket(const std::string& path) {
    std::string text;
    DropInfo info;
    std::string error;
    return ReadFileText(path, text) && ParseDropFile(text, DropFormat::Door32, path, info, error) && info.commType == 2;
}

// `node`, when not 0 and the directory holds that node's DORINFOn.DEF,
// leaves out those of other nodes: a BBS whose nodes share a directory
// writes one for each. (Many BBSes write DORINFO1.DEF whatever the node: it
// is left out only beside the node's own.)
bool FindDropFile(std::string& path, int node, std::string& choice) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return true;  // not a directory: the file itself
    const std::string dir = path + (IsSlash(path.back()) ? "" : "/");
    struct Candidate {
        std::string name;
        int rank;
        int64_t modified;
        int node;  // a DORINFOn.DEF's n, else 0
    };
    std::vector<Candidate> found;
    while (const dirent* e = readdir(d)) {
        DropFormat format;
        int nodeFromName;
        struct stat st;
        if (!FormatFromName(e->d_name, format, nodeFromName) || stat((dir + e->d_name).c_str(), &st) != 0 ||
            S_ISDIR(st.st_mode))
            continue;
        const bool socket = format == DropFormat::Door32 && NamesSocket(dir + e->d_name);
        found.push_back({e->d_name, socket ? 0 : dropfile::Rank(format), ModifiedNs(st), nodeFromName});
    }
    closedir(d);
    const bool ownDorInfo =
        node != 0 && std::any_of(found.begin(), found.end(), [&](const Candidate& c) { return c.node == node; });
    if (ownDorInfo) std::erase_if(found, [&](const Candidate& c) { return c.node != 0 && c.node != node; });
    if (found.empty()) {
        Complain(path + ": holds no drop file (" + dropfile::KnownNames() + ", in any case)");
        return false;
    }
    int64_t newest = found[0].modified;
    for (const Candidate& c : found) newest = std::max(newest, c.modified);
    const auto together = [&](const Candidate& c) { return newest - c.modified <= kTogetherNs; };
    const auto before = [&](const Candidate& a, const Candidate& b) {
        if (together(a) != together(b)) return together(a);
        if (together(a) && a.rank != b.rank) return a.rank < b.rank;
        if (a.modified != b.modified) return a.modified > b.modified;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.name < b.name;
    };
    std::sort(found.begin(), found.end(), before);
    path = dir + found[0].name;
    if (found.size() > 1) {
        const size_t alongside = static_cast<size_t>(std::count_if(found.begin(), found.end(), together));
        const std::string count = std::to_string(found.size()) + " drop files in " + dir;
        const std::string which = found[0].rank == 0 ? "which names the caller's socket" : "which carries the most";
        if (alongside == found.size())
            choice = "took " + path + ", " + which + ", of the " + count + ", written within 2 s";
        else if (alongside > 1)
            choice = "took " + path + ", " + which + ", of the " + std::to_string(alongside) + " of " + count +
                     " written within 2 s of the newest";
        else choice = "took " + path + ", the newest of " + count;
        choice += " (also ";
        for (size_t i = 1; i < found.size(); ++i) choice += (i > 1 ? ", " : "") + found[i].name;
        choice += ")";
    }
    return true;
}

// The USERS.SYS beside a PCBOARD.SYS, in any case; empty when there is none.
std::string UsersSysBeside(const std::string& pcboardSys) {
    const size_t slash = LastSlash(pcboardSys);
    const std::string dir = slash == std::string::npos ? "." : pcboardSys.substr(0, slash + 1);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return "";
    std::string found;
    while (const dirent* e = readdir(d))
        if (strcasecmp(e->d_name, "users.sys") == 0) found = (slash == std::string::npos ? "" : dir) + e->d_name;
    closedir(d);
    return found;
}

bool ReadWhole(const std::string& path, std::string& out) {
    if (ReadFileText(path, out)) return true;
    Complain("cannot read " + path + ": " + strerror(errno));
    return false;
}

// Names a BBS writes that are not drop files of their own.
std::string NotADropFile(const std::string& path) {
    const size_t slash = LastSlash(path);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (strcasecmp(base.c_str(), "users.sys") == 0) return "USERS.SYS goes with PCBOARD.SYS: give the PCBOARD.SYS";
    if (strcasecmp(base.c_str(), "xtrn.dat") == 0)
        return "XTRN.DAT is Synchronet's own format, which the launcher does not read: choose another drop file "
               "type for the door (DOOR32.SYS or DOOR.SYS)";
    return "";
}

}  // namespace

bool ReadDropFile(BridgeRequest& request, DropInfo& info) {
    if (!FindDropFile(request.dropFile, request.node, request.choice)) return false;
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
            const std::string why = NotADropFile(request.dropFile);
            Complain(request.dropFile + ": " +
                     (!why.empty()           ? why
                      : request.formatOption ? "cannot tell the drop file's format from its name; use --format"
                                             : std::string("cannot tell the drop file's format from its name; "
                                                           "name it ") +
                                                   dropfile::KnownNames() + " (any case)"));
            return false;
        }
        request.format = byName;
    }
    std::string text, error;
    if (!ReadWhole(request.dropFile, text)) return false;
    if (!ParseDropFile(text, request.format, request.dropFile, info, error)) {
        Complain(error);
        return false;
    }
    // PCBOARD.SYS leaves the caller's city, level and counts to USERS.SYS.
    if (request.format == DropFormat::PcboardSys) {
        const std::string users = UsersSysBeside(request.dropFile);
        if (!users.empty() && (!ReadWhole(users, text) || !AddUsersSys(text, users, info, error))) {
            if (!error.empty()) Complain(error);
            return false;
        }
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
#ifdef _WIN32
    // Whole, with forward slashes and no closing one (which stat refuses).
    errno = 0;
    const char* full = _fullpath(resolved, dir.c_str(), sizeof resolved);
    for (char* p = resolved; full != nullptr && *p != '\0'; ++p)
        if (*p == '\\') *p = '/';
    for (size_t n = full != nullptr ? strlen(resolved) : 0; n > 3 && resolved[n - 1] == '/'; --n)
        resolved[n - 1] = '\0';
#else
    const char* full = realpath(dir.c_str(), resolved);
#endif
    if (full == nullptr || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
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
                    return UsageError(
                        "--format: must be door32, doorsys, dorinfo, chain, pcboard, callinfo, sfdoors, doorfile, "
                        "tribbs or exitinfo");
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
