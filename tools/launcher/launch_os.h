// What the launcher's portable steps (launch.h) need of the system, defined
// once for each: launch_posix.cpp for Linux, tools/windows/launch_windows.cpp
// for Windows. The Linux forms are the calls run.cpp made itself, in the same
// places, so the launcher's start-up makes the same system calls.
#pragma once

#include <string>

namespace records::launch_os {

// A path as the launcher keeps it: on Windows with forward slashes (which it
// takes as well), so the messages and names read alike on both systems;
// on Linux as given.
std::string Portable(const std::string& path);
// A path as the door takes it in SYSTEM: backslashes on Windows.
std::string Native(const std::string& path);
bool IsAbsolute(const std::string& path);
// The directory part of `path` ("." when it has none).
std::string DirName(const std::string& path);
// The directory the configuration's relative paths are taken against, from
// the configuration file's own: absolute on Linux, where the launcher
// changes directory before the door starts.
std::string AnchorBase(const std::string& configDir);

// The configuration file when neither -c nor APPLY_RUN_CONFIG names one, and
// the door when the configuration names none.
std::string DefaultConfig();
std::string DefaultDoor();

// The whole configuration file; false, errno set, when it cannot be opened
// or read.
bool ReadConfigText(const std::string& path, std::string& text);
// Right after the configuration file could not be read: whether it is
// missing (then every default holds) rather than there but unreadable.
bool ReadFailedAsMissing(const std::string& path);
// Whether nothing is at `path`.
bool Missing(const std::string& path);
// The directory and those above it; an existing one is reused. Complains
// and returns false when one cannot be made.
bool MakeDirs(const std::string& dir);

// The environment: whether `name` is set (its value to `value`), and a
// setting for the door, which keeps one already set unless `replace`.
bool GetEnv(const char* name, std::string& value);
void SetEnv(const char* name, const std::string& value, bool replace);

// Where a sysop whose data directory is missing may name another: "a
// configuration file outside it," where the default configuration lies in
// the default data directory (the comma ends the phrase in the message).
extern const char kOtherConfigFile[];

}  // namespace records::launch_os
