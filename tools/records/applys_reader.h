// Reading applys.txt as the door writes it: a run of 18-line blocks (a rule
// of 55 '-', the eight labels each with its answer on the next line, then
// "- End Of Apply Of: <handle> -"), CR LF line ends, CP437 text. The file is
// read in chunks, so memory stays the same however long it is; text that is
// not a whole block (a block cut short, lines added by hand, a Ctrl-Z end
// mark) is handed on as stretches, with their byte offsets.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <unordered_map>

namespace records {

constexpr int kApplyFields = 8;
// "Handle:" ... "Otros:", as the block has them.
extern const char* const kApplyLabels[kApplyFields];
// "handle" ... "otros": the labels as CSV column and JSON key names.
extern const char* const kApplyKeys[kApplyFields];

struct ApplyBlock {
    uint64_t offset = 0;  // where its rule begins
    uint64_t length = 0;
    std::string answers[kApplyFields];  // CP437, as typed
};

struct BadStretch {
    uint64_t offset = 0;
    uint64_t length = 0;  // 0: none
    bool ctrlZ = false;   // it begins with a Ctrl-Z (1Ah)
};

struct ApplysScan {
    std::function<void(const ApplyBlock&)> onBlock;
    std::function<void(const BadStretch&)> onBad;  // stretches followed by a whole block
    BadStretch tail;                               // the stretch that runs to the end, if any
    uint64_t end = 0;                              // where reading stopped (the file's end)
    std::string error;                             // a read that failed
};

// Reads `fd` from byte `from` to its end. False when a read fails.
bool ScanApplys(int fd, uint64_t from, ApplysScan& scan);

// "applys.txt: 66 bytes at byte 1234 are not a whole block" and the like.
std::string DescribeBadStretch(const std::string& file, const BadStretch& bad);

// The launcher's log lines that say where a saved block began (at=N).
struct RunLogEntry {
    std::string date;  // YYYY-MM-DD
    std::string time;  // HH:MM:SS, the run's start
    int node = 0;      // 0: not known
};

// One log line: true when it is a saved run's line with its at=N, which is
// `at`; false for any other line.
bool ParseSavedLogLine(const std::string& line, uint32_t& at, RunLogEntry& entry);

// Every saved run's line of the log, by offset (its low 32 bits, as the
// door reports it); a later line for the same offset wins, as a file that
// was emptied and written anew reuses offsets. False when the log exists
// but cannot be read; a missing log is an empty one.
bool LoadRunLog(const std::string& path, std::unordered_map<uint32_t, RunLogEntry>& entries, std::string& error);

// CP437 text as UTF-8 (every byte has a glyph; none becomes a control).
std::string Cp437ToUtf8(const std::string& text);

}  // namespace records
