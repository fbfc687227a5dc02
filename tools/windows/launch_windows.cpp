// The launcher's system on Windows (tools/launcher/launch_os.h).
#include <windows.h>

#include <algorithm>
#include <string>

#include "tools/common/cli.h"
#include "tools/common/win32_error.h"
#include "tools/launcher/launch_os.h"

namespace records::launch_os {
namespace {

std::string SelfDir() {
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return ".";
    return Portable(DirName(std::string(buf, n)));
}

}  // namespace

const char kOtherConfigFile[] = "a configuration file";

std::string Portable(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string Native(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool IsAbsolute(const std::string& p) {
    return (p.size() >= 2 && p[1] == ':') || (!p.empty() && (p[0] == '/' || p[0] == '\\'));
}

std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash);
}

// The launcher keeps its own directory (the door is started in the data
// directory as a process of its own), so a relative one serves as it is.
std::string AnchorBase(const std::string& configDir) { return configDir; }

std::string DefaultConfig() { return SelfDir() + "/applydoor.conf"; }
std::string DefaultDoor() { return SelfDir() + "/applydoor.exe"; }

bool ReadConfigText(const std::string& path, std::string& text) { return ReadFileText(path, text); }

bool ReadFailedAsMissing(const std::string& path) { return Missing(path); }
bool Missing(const std::string& path) { return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; }

bool MakeDirs(const std::string& dir) {
    for (size_t pos = dir.find('/', 3);; pos = dir.find('/', pos + 1)) {
        const std::string partial = dir.substr(0, pos);
        if (!partial.empty() && partial.back() != ':' && !CreateDirectoryA(partial.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            Complain("cannot make directory " + partial + ": " + Win32Error(GetLastError()));
            return false;
        }
        if (pos == std::string::npos) return true;
    }
}

bool GetEnv(const char* name, std::string& value) {
    if (GetEnvironmentVariableA(name, nullptr, 0) == 0) return false;
    char text[32768];
    const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    value = n > 0 && n < sizeof text ? std::string(text, n) : std::string();
    return true;
}

void SetEnv(const char* name, const std::string& value, bool replace) {
    if (replace || GetEnvironmentVariableA(name, nullptr, 0) == 0) SetEnvironmentVariableA(name, value.c_str());
}

}  // namespace records::launch_os
