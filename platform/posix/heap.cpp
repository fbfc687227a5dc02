// The free-heap figure. A DOS program's heap is the conventional memory above
// the program, so the figure here is the 640 KB of conventional memory less
// what the process really holds in private memory right now (RssAnon of
// /proc/self/status: its data, heap and stack pages in use). It changes as the
// program grows and stays below 655,360, like the DOS figure; a process that
// holds more than 640 KB (a sanitizer build, say) reads 0.
#include <fcntl.h>
#include <unistd.h>

#include "platform/runtime/bios.h"

namespace {

constexpr uint32_t kConventionalBytes = 655360;

struct HeapFigure {
    FreeHeapSource source = nullptr;  // test seam; nullptr = measured
};
HeapFigure heapFigure;

// Reads the "RssAnon:" line (in kB); false when it cannot be read.
bool PrivateResidentBytes(uint64_t& bytes) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t total = 0;
    while (total < static_cast<ssize_t>(sizeof buffer) - 1) {
        const ssize_t n = read(fd, buffer + total, sizeof buffer - 1 - total);
        if (n <= 0) break;
        total += n;
    }
    close(fd);
    buffer[total] = '\0';

    static const char kKey[] = "RssAnon:";
    for (ssize_t i = 0; i < total; ++i) {
        if (i > 0 && buffer[i - 1] != '\n') continue;
        int k = 0;
        while (kKey[k] != '\0' && buffer[i + k] == kKey[k]) ++k;
        if (kKey[k] != '\0') continue;
        const char* p = buffer + i + k;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p < '0' || *p > '9') return false;
        uint64_t kb = 0;
        for (; *p >= '0' && *p <= '9'; ++p) kb = kb * 10 + static_cast<uint64_t>(*p - '0');
        bytes = kb * 1024;
        return true;
    }
    return false;
}

}  // namespace

uint32_t FreeHeapBytes() {
    if (heapFigure.source != nullptr) return heapFigure.source();
    uint64_t used = 0;
    if (!PrivateResidentBytes(used)) return 0;
    return used >= kConventionalBytes ? 0 : static_cast<uint32_t>(kConventionalBytes - used);
}

void SetFreeHeapSource(FreeHeapSource source) { heapFigure.source = source; }
