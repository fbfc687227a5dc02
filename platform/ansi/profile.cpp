#include "platform/ansi/profile.h"

bool ChooseTerminalProfile(const char* setting, Charset charset, TerminalProfile& profile) {
    if (setting == nullptr || *setting == '\0') {
        profile = charset == Charset::Cp437 ? TerminalProfile::AnsiBbs : TerminalProfile::Vt;
        return true;
    }
    if (SameName(setting, "ansi-bbs")) profile = TerminalProfile::AnsiBbs;
    else if (SameName(setting, "vt")) profile = TerminalProfile::Vt;
    else return false;
    return true;
}
