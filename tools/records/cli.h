// Pieces shared by the tool's three commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/records/images.h"

namespace records {

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = 3;
constexpr int kExitHungUp = 255;  // the caller gone, as the door ends then

// The name the messages start with: "applydoor-records", or
// "applydoor-run" once the launcher runs.
void SetProgramName(const char* name);
const char* ProgramName();

// `text` made safe for a log or a terminal, on one line: control characters
// (C0, DEL, and C1 whether a raw byte or UTF-8 U+0080 to U+009F) become
// \xNN, each byte of them; everything else, other UTF-8 and CP437 letters
// above 9Fh, stays.
std::string Printable(std::string_view text);

// Prints "<program>: <message>" on stderr, the message Printable.
void Complain(const std::string& message);
// The latest complaint's message, for the run log of a refused run.
const std::string& LastComplaint();
// Complains (the message and "(see --help)", one line) and returns kExitUsage.
int UsageError(const std::string& message);

KeyValue SplitSetting(const std::string& arg);  // "key=value" from the command line
bool ReadSettingsFile(const std::string& path, std::vector<KeyValue>& out);
// Applies the settings in order; complains about the first bad one.
bool ApplySettings(RecordImages& images, const std::vector<KeyValue>& settings);

bool ParseNode(const std::string& text, int& node);  // decimal 1..255
// Writes both records atomically; returns the exit code.
int WriteRecords(const RecordImages& images, const std::string& configPath, const std::string& callerPath);

// The launcher's configuration file when neither -c nor APPLY_RUN_CONFIG
// names one.
const char* DefaultRunConfig();

// The launcher's applys.txt and run log (empty: none to read, syslog or
// off) from its configuration: `configOption` (-c), else APPLY_RUN_CONFIG,
// else DefaultRunConfig(). Complains and returns false when it is unusable.
bool LauncherDataFiles(const std::string& configOption, std::string& applys, std::string& log);

// The launcher's first step, before anything else: any of descriptors 0 to 2
// that is closed is opened on /dev/null (as daemons do), so that no pipe or
// file the launcher opens later lands there; and SIGHUP and SIGTERM are
// caught from here on, so a BBS that ends the run at once still gets the
// run's log line and exit code 255.
void PrepareLauncherProcess();
// The SIGHUP or SIGTERM that came since then; 0: none.
int StopSignal();
// Blocks SIGHUP and SIGTERM for the door to take: one that comes after this
// waits, across the exec, until the door handles it (applydoor unblocks them
// once it does). Returns StopSignal() as it stood.
int HoldStopSignals();
// Unblocks them again at their default disposition, for a door that would
// not (a shell keeps the mask it is given).
void ReleaseStopSignals();

int Bridge(int argc, char** argv);
// dump DIR NODE: both records of a node, every field by name (dump.cpp).
int Dump(int argc, char** argv);
// list, show and export (applications.cpp).
int Applications(const std::string& command, int argc, char** argv);
int Run(int argc, char** argv);

}  // namespace records
