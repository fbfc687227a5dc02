// The command tail and the environment block, kept the way DOS hands them to
// a program: one tail of at most 127 bytes and a block of "NAME=value"
// entries. Both are copied at start-up, so later changes to argv or the host
// environment do not show.
#include <string.h>

#include "platform/posix/dos_files.h"
#include "platform/posix/startup.h"
#include "platform/runtime/dos.h"

namespace {

constexpr int kTailMax = 127;
constexpr int kEnvironmentBytes = 32768;  // the largest DOS environment block

struct DosArguments {
    PStr<kTailMax> tail;
    // Entries one after another, each ended by a NUL; an empty entry ends the
    // block, as in DOS.
    char environment[kEnvironmentBytes] = {};
    int environmentUsed = 0;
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

    memset(args.environment, 0, sizeof args.environment);
    args.environmentUsed = 0;
    for (int i = 0; envp != nullptr && envp[i] != nullptr; ++i) {
        const int n = static_cast<int>(strlen(envp[i]));
        if (n == 0) continue;  // an empty entry would end the block early
        // Keep room for this entry's NUL and the block's closing NUL.
        if (args.environmentUsed + n + 2 > kEnvironmentBytes) break;
        memcpy(args.environment + args.environmentUsed, envp[i], n);
        args.environmentUsed += n + 1;
    }
}

void DosCommandTail(PString& tail) { tail.Set(args.tail); }

bool DosEnvironmentEntry(int index, PString& entry) {
    entry.Clear();
    if (index < 0) return false;
    int pos = 0;
    for (int i = 0; i < index; ++i) {
        if (pos >= args.environmentUsed) return false;
        pos += static_cast<int>(strlen(args.environment + pos)) + 1;
    }
    if (pos >= args.environmentUsed) return false;
    const char* p = args.environment + pos;
    entry.Set(reinterpret_cast<const uint8_t*>(p), static_cast<int>(strlen(p)));
    return true;
}
