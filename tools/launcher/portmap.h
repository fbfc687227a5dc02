// The door's serial port map (APPLY_FOSSIL, "1=/dev/ttyS0,2=/dev/pts/7"),
// read as the door reads it, so the bridge can tell whether a port a drop
// file names will have a device behind it.
#pragma once

#include <string_view>

namespace records {

// True when `map` gives `port` (1-based) a device: entries split by commas,
// each PORT=DEVICE with PORT from 1 to 255 and a device name shorter than
// 256 characters; a port named again and entries past the eighth mapped
// port are left out, as the door leaves them out.
bool PortMapNames(std::string_view map, int port);

}  // namespace records
