// Runs the record tool as a BBS would: argv, extra environment, working
// directory, and optionally a file-size limit to cut a write short.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "doorkit/records.h"

namespace toolstest {

struct Result {
    int code = -1;  // exit code, or 128 + signal number
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> env;  // set; empty value = unset
    std::vector<std::string> emptyEnv;                     // set to ""
    std::string cwd;
    long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, -1 = none
    bool ignoreSigxfsz = false;
};

Result RunTool(const std::vector<std::string>& argv, const RunOptions& options = {});

std::string Tool();      // the record tool in the build tree
std::string Launcher();  // the launcher script in the build tree

// Little-endian readers over a record file's bytes.
int32_t Int32At(const std::string& rec, size_t offset);
double RealAt(const std::string& rec, size_t offset);
std::string TextAt(const std::string& rec, size_t offset);  // length byte + text

}  // namespace toolstest
