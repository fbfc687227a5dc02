#include "platform/ansi/profile.h"

namespace {

bool Same(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        if (ca != *b) return false;
    }
    return *a == *b;
}

}  // namespace

bool ChooseTerminalProfile(const char* setting, Charset charset, TerminalProfile& profile) {
    if (setting == nullptr || *setting == '\0') {
        profile = charset == Charset::Cp437 ? TerminalProfile::AnsiBbs : TerminalProfile::Vt;
        return true;
    }
    if (Same(setting, "ansi-bbs")) profile = TerminalProfile::AnsiBbs;
    else if (Same(setting, "vt")) profile = TerminalProfile::Vt;
    else return false;
    return true;
}
