// Windows only: the system's text for an error code, as the messages of
// the Windows tools quote it.
#pragma once

#include <string>

namespace records {

// FormatMessage's text for `code`, without its closing full stop and line
// break; empty when the system has none.
std::string Win32Text(unsigned long code);
// The text with its code: "Access is denied (5)".
std::string Win32Error(unsigned long code);

}  // namespace records
