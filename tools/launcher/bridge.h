// The drop-file bridge: a standard drop file in, the door's two records out.
#pragma once

#include <string>
#include <vector>

#include "tools/common/images.h"
#include "tools/launcher/dropfile.h"

namespace records {

struct BridgeRequest {
    std::string dropFile;
    bool formatGiven = false;
    // Whoever made the request can name the format (the bridge's --format);
    // the launcher cannot, so its sysop is told the names it goes by.
    bool formatOption = true;
    DropFormat format = DropFormat::Door32;
    int node = 0;  // 0: the drop file's
    bool statusBar = true;
    BarColours colours;
    std::vector<KeyValue> settings;  // applied over the mapped fields
    std::string portMap;             // APPLY_FOSSIL as the door will have it
    // Set by ReadDropFile when dropFile named a directory holding more than
    // one drop file: which one it took, for the sysop.
    std::string choice;
};

// Reads the drop file and settles the node (request.node, else the file's);
// complains and returns false on any fault. A directory stands for the
// newest drop file in it.
bool ReadDropFile(BridgeRequest& request, DropInfo& info);

// The records for a caller whose files go to `dir` (absolute, existing).
// Checks that the door can use the names built from dir; complains and
// returns false otherwise.
bool BuildRecords(const BridgeRequest& request, const DropInfo& info, const std::string& dir, RecordImages& images);

// Absolute form of an existing directory; complains when it is not one.
bool AbsoluteDir(const std::string& dir, std::string& out);

// bridge [OPTIONS] DROPFILE DIR [NODE] [SETTING=VALUE]...: the command.
int Bridge(int argc, char** argv);

}  // namespace records
