#include "tools/records/cli.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tools/records/atomic_write.h"

namespace records {

namespace {
const char* programName = "applydoor-records";
}  // namespace

void SetProgramName(const char* name) { programName = name; }
const char* ProgramName() { return programName; }

namespace {

struct StopSignals {
    volatile sig_atomic_t got = 0;
};
StopSignals stop;

void OnStopSignal(int sig) { stop.got = sig; }

constexpr int kStopSignals[] = {SIGHUP, SIGTERM};

}  // namespace

void PrepareLauncherProcess() {
    // No SA_RESTART: a wait (for a server to answer) returns and looks.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

int StopSignal() { return stop.got; }

int HoldStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Blocked, a signal waits at its default disposition and survives the
    // exec; the handler is of no use past it.
    for (int sig : kStopSignals) signal(sig, SIG_DFL);
    return stop.got;
}

void ReleaseStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

namespace {
std::string& LastComplaintText() {
    static std::string text;
    return text;
}
}  // namespace

void Complain(const std::string& message) {
    LastComplaintText() = message;
    fprintf(stderr, "%s: %s\n", programName, message.c_str());
}

const std::string& LastComplaint() { return LastComplaintText(); }

int UsageError(const std::string& message) {
    Complain(message);
    fprintf(stderr, "Try '%s --help'.\n", programName);
    return kExitUsage;
}

KeyValue SplitSetting(const std::string& arg) {
    const size_t eq = arg.find('=');
    return {arg.substr(0, eq), arg.substr(eq + 1), "", 0};
}

bool ReadSettingsFile(const std::string& path, std::vector<KeyValue>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Complain("cannot read " + path + ": " + strerror(errno));
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!ParseKeyValueText(text.str(), path, out, error)) {
        Complain(error);
        return false;
    }
    return true;
}

bool ApplySettings(RecordImages& images, const std::vector<KeyValue>& settings) {
    for (const KeyValue& kv : settings) {
        const std::string& key = kv.key;
        const std::string where = kv.source.empty() ? "" : kv.source + " line " + std::to_string(kv.line) + ": ";
        const SettingInfo* s = FindSetting(key);
        if (s == nullptr) {
            Complain(where + "unknown setting " + key + " (see --help)");
            return false;
        }
        std::string error;
        if (!ApplySetting(images, *s, kv.value, error)) {
            Complain(where + s->name + "=" + kv.value + ": " + s->name + " " + error);
            return false;
        }
    }
    return true;
}

bool ParseNode(const std::string& text, int& node) {
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 255) return false;
    node = v;
    return true;
}

int WriteRecords(const RecordImages& images, const std::string& configPath, const std::string& callerPath) {
    std::string error;
    if (!WriteFilesAtomically(
            {{configPath, images.config, sizeof images.config}, {callerPath, images.caller, sizeof images.caller}},
            error)) {
        Complain(error);
        return kExitWriteFailed;
    }
    return 0;
}

}  // namespace records
