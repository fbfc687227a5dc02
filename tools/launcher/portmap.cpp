#include "tools/launcher/portmap.h"

#include <stddef.h>

namespace records {
namespace {

constexpr int kMaxPorts = 8;            // the door keeps at most eight
constexpr size_t kMaxDevicePath = 256;  // with its terminating NUL

// The port of one entry, 0 when the door would leave the entry out.
int EntryPort(std::string_view entry) {
    size_t i = 0;
    unsigned number = 0;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && number <= 255)
        number = number * 10 + static_cast<unsigned>(entry[i++] - '0');
    if (i == 0 || i >= entry.size() || entry[i] != '=') return 0;
    if (number < 1 || number > 255) return 0;
    const size_t pathLength = entry.size() - i - 1;
    if (pathLength == 0 || pathLength >= kMaxDevicePath) return 0;
    return static_cast<int>(number);
}

}  // namespace

bool PortMapNames(std::string_view map, int port) {
    int mapped[kMaxPorts] = {};
    int count = 0;
    while (!map.empty()) {
        const size_t comma = map.find(',');
        const std::string_view entry = map.substr(0, comma);
        map = comma == std::string_view::npos ? std::string_view() : map.substr(comma + 1);
        const int p = EntryPort(entry);
        if (p == 0) continue;
        bool again = false;
        for (int k = 0; k < count; ++k) again |= mapped[k] == p;
        if (again || count == kMaxPorts) continue;
        if (p == port) return true;
        mapped[count++] = p;
    }
    return false;
}

}  // namespace records
