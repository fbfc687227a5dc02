// Test texts as the system holds them.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/runtime/pstring.h"

namespace testsupport {

// A PString with the bytes of s (cut to 255, as any PString assignment).
inline PString P(const std::string& s) {
    PString p;
    p.Set(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    return p;
}

}  // namespace testsupport
