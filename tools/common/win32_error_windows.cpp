#include <windows.h>

#include "tools/common/win32_error.h"

namespace records {

std::string Win32Text(unsigned long code) {
    char text[256] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s;
}

std::string Win32Error(unsigned long code) {
    const std::string s = Win32Text(code);
    return (s.empty() ? "Windows error" : s) + " (" + std::to_string(code) + ")";
}

}  // namespace records
