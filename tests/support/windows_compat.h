// The few POSIX calls of the portable tests, for the Windows build (its
// test programs are compiled with this header first: tests/CMakeLists.txt).
#pragma once

#ifdef _WIN32
#include <stdlib.h>
#include <time.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
inline struct tm* localtime_r(const time_t* t, struct tm* out) { return localtime_s(out, t) == 0 ? out : nullptr; }
#endif
