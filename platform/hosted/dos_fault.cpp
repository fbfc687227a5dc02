#include "platform/hosted/dos_fault.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "platform/runtime/pstring.h"
#include "platform/runtime/settings.h"

DosFaults dosFaults;

namespace {

// The host's errno names, for the fault setting.
struct ErrName {
    const char* name;
    int value;
};
#define APPLY_ERRNO(e) \
    { #e, e }
constexpr ErrName kErrnoNames[] = {
    APPLY_ERRNO(E2BIG),         APPLY_ERRNO(EACCES),          APPLY_ERRNO(EADDRINUSE),
    APPLY_ERRNO(EADDRNOTAVAIL), APPLY_ERRNO(EAFNOSUPPORT),    APPLY_ERRNO(EAGAIN),
    APPLY_ERRNO(EALREADY),      APPLY_ERRNO(EBADF),           APPLY_ERRNO(EBADMSG),
    APPLY_ERRNO(EBUSY),         APPLY_ERRNO(ECANCELED),       APPLY_ERRNO(ECHILD),
    APPLY_ERRNO(ECONNABORTED),  APPLY_ERRNO(ECONNREFUSED),    APPLY_ERRNO(ECONNRESET),
    APPLY_ERRNO(EDEADLK),       APPLY_ERRNO(EDESTADDRREQ),    APPLY_ERRNO(EDOM),
    APPLY_ERRNO(EEXIST),        APPLY_ERRNO(EFAULT),          APPLY_ERRNO(EFBIG),
    APPLY_ERRNO(EHOSTUNREACH),  APPLY_ERRNO(EIDRM),           APPLY_ERRNO(EILSEQ),
    APPLY_ERRNO(EINPROGRESS),   APPLY_ERRNO(EINTR),           APPLY_ERRNO(EINVAL),
    APPLY_ERRNO(EIO),           APPLY_ERRNO(EISCONN),         APPLY_ERRNO(EISDIR),
    APPLY_ERRNO(ELOOP),         APPLY_ERRNO(EMFILE),          APPLY_ERRNO(EMLINK),
    APPLY_ERRNO(EMSGSIZE),      APPLY_ERRNO(ENAMETOOLONG),    APPLY_ERRNO(ENETDOWN),
    APPLY_ERRNO(ENETRESET),     APPLY_ERRNO(ENETUNREACH),     APPLY_ERRNO(ENFILE),
    APPLY_ERRNO(ENOBUFS),       APPLY_ERRNO(ENODEV),          APPLY_ERRNO(ENOENT),
    APPLY_ERRNO(ENOEXEC),       APPLY_ERRNO(ENOLCK),          APPLY_ERRNO(ENOLINK),
    APPLY_ERRNO(ENOMEM),        APPLY_ERRNO(ENOMSG),          APPLY_ERRNO(ENOPROTOOPT),
    APPLY_ERRNO(ENOSPC),        APPLY_ERRNO(ENOSYS),          APPLY_ERRNO(ENOTCONN),
    APPLY_ERRNO(ENOTDIR),       APPLY_ERRNO(ENOTEMPTY),       APPLY_ERRNO(ENOTRECOVERABLE),
    APPLY_ERRNO(ENOTSOCK),      APPLY_ERRNO(ENOTSUP),         APPLY_ERRNO(ENOTTY),
    APPLY_ERRNO(ENXIO),         APPLY_ERRNO(EOPNOTSUPP),      APPLY_ERRNO(EOVERFLOW),
    APPLY_ERRNO(EOWNERDEAD),    APPLY_ERRNO(EPERM),           APPLY_ERRNO(EPIPE),
    APPLY_ERRNO(EPROTO),        APPLY_ERRNO(EPROTONOSUPPORT), APPLY_ERRNO(EPROTOTYPE),
    APPLY_ERRNO(ERANGE),        APPLY_ERRNO(EROFS),           APPLY_ERRNO(ESPIPE),
    APPLY_ERRNO(ESRCH),         APPLY_ERRNO(ETIMEDOUT),       APPLY_ERRNO(ETXTBSY),
    APPLY_ERRNO(EWOULDBLOCK),   APPLY_ERRNO(EXDEV),
#ifdef ENODATA
    APPLY_ERRNO(ENODATA),
#endif
#ifdef EDQUOT
    APPLY_ERRNO(EDQUOT),
#endif
#ifdef EMULTIHOP
    APPLY_ERRNO(EMULTIHOP),
#endif
#ifdef ESTALE
    APPLY_ERRNO(ESTALE),
#endif
#ifdef ETIME
    APPLY_ERRNO(ETIME),
#endif
#ifdef ENOMEDIUM
    APPLY_ERRNO(ENOMEDIUM),
#endif
#ifdef EMEDIUMTYPE
    APPLY_ERRNO(EMEDIUMTYPE),
#endif
#ifdef EHOSTDOWN
    APPLY_ERRNO(EHOSTDOWN),
#endif
#ifdef EREMOTEIO
    APPLY_ERRNO(EREMOTEIO),
#endif
#ifdef EUCLEAN
    APPLY_ERRNO(EUCLEAN),
#endif
};
#undef APPLY_ERRNO

bool SameText(const char* a, size_t aLen, const char* b) { return strlen(b) == aLen && strncmp(a, b, aLen) == 0; }

// A run of decimal digits that fits below `limit`; nothing else.
bool Decimal(const char* s, size_t len, uint64_t limit, uint64_t& value) {
    if (len == 0 || len > 19) return false;
    value = 0;
    for (size_t i = 0; i < len; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    return value <= limit;
}

}  // namespace

bool DosParseFault(const char* text, DosFaults& fault, const char** why) {
    const char* unused = nullptr;
    const char*& reason = why != nullptr ? *why : unused;
    struct OpName {
        const char* name;
        DosOp op;
    };
    static constexpr OpName kOps[] = {{"open", DosOp::Open},   {"create", DosOp::Create}, {"read", DosOp::Read},
                                      {"write", DosOp::Write}, {"seek", DosOp::Seek},     {"close", DosOp::Close},
                                      {"lock", DosOp::Lock},   {"commit", DosOp::Commit}};
    // The colon-separated fields: op, errno, passes, room.
    const char* field[4] = {};
    size_t length[4] = {};
    int fields = 0;
    for (const char* p = text;; ++fields) {
        if (fields == 4) {
            reason = "more than four fields";
            return false;
        }
        const char* colon = strchr(p, ':');
        field[fields] = p;
        length[fields] = colon != nullptr ? static_cast<size_t>(colon - p) : strlen(p);
        if (colon == nullptr) {
            ++fields;
            break;
        }
        p = colon + 1;
    }
    DosFaults f;
    for (const OpName& o : kOps)
        if (SameText(field[0], length[0], o.name)) f.op = o.op;
    if (f.op == DosOp::None) {
        reason = "unknown operation (open, create, read, write, seek, close, lock or commit)";
        return false;
    }
    if (fields < 2 || length[1] == 0) {
        reason = "no error given";
        return false;
    }
    int named = 0;
    for (const ErrName& e : kErrnoNames)
        if (SameText(field[1], length[1], e.name)) named = e.value;
    if (named != 0) {
        f.hostError = DosHostErrorFromErrno(named);
        if (f.hostError == 0) {
            reason = "this system has no error code for that errno name (give its own error number)";
            return false;
        }
    }
    uint64_t n = 0;
    if (f.hostError == 0) {
        if (!Decimal(field[1], length[1], 4095, n) || n == 0) {
            reason = "unknown error name or number";
            return false;
        }
        f.hostError = static_cast<int>(n);
    }
    if (fields >= 3) {
        if (!Decimal(field[2], length[2], UINT32_MAX, n)) {
            reason = "passes is not a count";
            return false;
        }
        f.passes = static_cast<uint32_t>(n);
    }
    if (fields == 4) {
        if (f.op != DosOp::Write) {
            reason = "room is for write faults only";
            return false;
        }
        if (!Decimal(field[3], length[3], INT64_MAX, n)) {
            reason = "room is not a byte count";
            return false;
        }
        f.roomBytes = static_cast<int64_t>(n);
    }
    fault = f;
    return true;
}

void DosLoadFaultSetting() {
    const char* text = getenv("APPLY_TEST_DOS_FAULT");
    if (text == nullptr || *text == '\0') return;
    const char* why = nullptr;
    if (DosParseFault(text, dosFaults, &why)) return;
    // A test that sets a fault the program cannot apply must not pass as
    // though it had been applied.
    PString value;
    value.Add(text);
    RefuseSetting("APPLY_TEST_DOS_FAULT", value, why);
}

bool DosFaultFails(DosOp op, int& hostError) {
    if (dosFaults.op != op || dosFaults.roomBytes >= 0) return false;
    if (dosFaults.passes > 0) {
        --dosFaults.passes;
        return false;
    }
    dosFaults.op = DosOp::None;
    hostError = dosFaults.hostError;
    return true;
}

DosWriteFault DosFaultWrite(uint16_t count, uint16_t& allowed, int& hostError) {
    allowed = count;
    if (dosFaults.op == DosOp::Write && dosFaults.roomBytes >= 0 && dosFaults.passes > 0) {
        --dosFaults.passes;  // these writes go through whole; the room counts after them
        return DosWriteFault::None;
    }
    if (dosFaults.op == DosOp::Write && dosFaults.roomBytes >= 0) {
        const bool cut = dosFaults.roomBytes < count;
        if (cut) allowed = static_cast<uint16_t>(dosFaults.roomBytes);
        dosFaults.roomBytes -= allowed;
        if (!cut) return DosWriteFault::None;
        hostError = dosFaults.hostError;
        return DosWriteFault::Cut;
    }
    return DosFaultFails(DosOp::Write, hostError) ? DosWriteFault::Fails : DosWriteFault::None;
}
