// Writes a set of files so that each name holds either its old contents or
// its whole new contents, never a part: every file goes to a temporary name
// in its own directory first and is renamed over the target only when all of
// them have been written and flushed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace records {

struct PendingFile {
    std::string path;
    const uint8_t* data;
    size_t size;
};

bool WriteFilesAtomically(const std::vector<PendingFile>& files, std::string& error);

}  // namespace records
