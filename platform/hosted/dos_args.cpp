// The command tail and the environment, kept the way DOS hands them to a
// program: one tail of at most 127 bytes and "NAME=value" entries. Both are
// copied at start-up, so later changes to argv or the host environment do
// not show. DOS caps its environment block at 32 KB; here every entry of
// the process's environment is kept, however large it is, so what the door
// kit reads through DOS (SYSTEM, the limits) is what the platform reads
// from the environment itself (APPLY_CHARSET, APPLY_SCREEN, ...): no setting
// is lost behind a large environment, and none comes from elsewhere.
#include <stdlib.h>
#include <string.h>

#include "platform/hosted/startup.h"
#include "platform/runtime/dos.h"

namespace {

constexpr int kTailMax = 127;

struct DosArguments {
    PStr<kTailMax> tail;
    // Entries one after another, each ended by a NUL, and where each starts.
    char* environment = nullptr;
    size_t* starts = nullptr;
    int count = 0;
};
DosArguments args;

}  // namespace

void DosStartup(int argc, char** argv, char** envp) {
    // DOS passes the arguments as one line; the words are joined with single
    // blanks, so "3 9" as one argument and 3 9 as two give the same tail.
    args.tail.Clear();
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        if (i > 1) args.tail.AddChar(' ');
        args.tail.Add(argv[i]);
    }

    free(args.environment);
    free(args.starts);
    args.environment = nullptr;
    args.starts = nullptr;
    args.count = 0;
    size_t bytes = 0;
    int entries = 0;
    for (int i = 0; envp != nullptr && envp[i] != nullptr; ++i) {
        bytes += strlen(envp[i]) + 1;
        ++entries;
    }
    args.environment = static_cast<char*>(malloc(bytes + 1));
    args.starts = static_cast<size_t*>(malloc((static_cast<size_t>(entries) + 1) * sizeof(size_t)));
    if (args.environment == nullptr || args.starts == nullptr) return;  // no environment at all
    size_t used = 0;
    for (int i = 0; i < entries; ++i) {
        const size_t n = strlen(envp[i]);
        if (n == 0) continue;  // as in DOS, an empty entry is none
        memcpy(args.environment + used, envp[i], n + 1);
        args.starts[args.count++] = used;
        used += n + 1;
    }
}

void DosCommandTail(PString& tail) { tail.Set(args.tail); }

bool DosEnvironmentEntry(int index, PString& entry) {
    entry.Clear();
    if (index < 0 || index >= args.count) return false;
    const char* p = args.environment + args.starts[index];
    entry.Set(reinterpret_cast<const uint8_t*>(p), static_cast<int>(strlen(p)));
    return true;
}
