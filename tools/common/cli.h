// What the launcher and the records tool share: exit codes, messages, the
// settings of the records and their writing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/common/images.h"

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
// The whole of a file, read with the C library (the programs need no
// iostreams, whose locale machinery is most of a static program): false
// when it cannot be opened or read, errno then set by the failing call.
bool ReadFileText(const std::string& path, std::string& text);

bool ReadSettingsFile(const std::string& path, std::vector<KeyValue>& out);
// Applies the settings in order; complains about the first bad one.
bool ApplySettings(RecordImages& images, const std::vector<KeyValue>& settings);

bool ParseNode(const std::string& text, int& node);  // decimal 1..255
// Writes both records atomically; returns the exit code.
int WriteRecords(const RecordImages& images, const std::string& configPath, const std::string& callerPath);

}  // namespace records
