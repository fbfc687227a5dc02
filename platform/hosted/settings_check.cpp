// The start-up check of the platform's own APPLY_* settings, before any of
// them is used, so that a bad value stops the program before anything is
// shown instead of falling back to a default unnoticed.
#include <stdio.h>
#include <stdlib.h>

#include "platform/ansi/profile.h"
#include "platform/cp437/cp437.h"
#include "platform/hosted/dos_fault.h"
#include "platform/hosted/report.h"
#include "platform/hosted/screen_size.h"
#include "platform/hosted/startup.h"
#include "platform/hosted/terminal.h"
#include "platform/hosted_pc/serial_services.h"
#include "platform/hosted_pc/video_bios.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/process.h"
#include "platform/runtime/session_end.h"
#include "platform/runtime/settings.h"

namespace {

// The value of a setting that is set and not empty; nullptr otherwise.
const char* Setting(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

[[noreturn]] void Refuse(const char* name, const char* value, const char* expected) {
    PString text;
    text.Add(value);
    RefuseSetting(name, text, expected);
}

}  // namespace

void CheckPlatformSettings() {
    // The report channel first, so that a refusal below is reported too.
    if (const char* v = Setting("APPLY_REPORT_FD"); v != nullptr && !ReportChannelFromSetting(v))
        Refuse("APPLY_REPORT_FD", v, "the number of an open descriptor, 3 or more");
    DosLoadFaultSetting();
    if (const char* v = Setting("APPLY_TERMINAL")) {
        Charset charset;
        TerminalProfile profile;
        if (!ChooseTerminalFromSettings(charset, profile)) Refuse("APPLY_TERMINAL", v, "ansi-bbs or vt");
    }
    if (const char* v = Setting("APPLY_SCREEN")) {
        uint16_t columns = 0, rows = 0;
        if (!ParseScreenSize(v, columns, rows))
            Refuse("APPLY_SCREEN", v, "COLSxROWS with 40 or 80 columns, such as 80x25");
    }
    if (const char* v = Setting("APPLY_CHARSET")) {
        Charset charset;
        bool hasFallback = false;
        if (!CharsetNamed(v, charset) && !CharsetAuto(v, hasFallback, charset))
            Refuse("APPLY_CHARSET", v, "utf8, cp437, auto or auto:CHARSET");
    }
    if (const char* v = Setting("APPLY_ADAPTER")) {
        VideoAdapter adapter;
        if (!ParseVideoAdapter(v, adapter)) Refuse("APPLY_ADAPTER", v, "vga, mcga, ega-color, ega-mono, cga or mda");
    }
    if (const char* v = Setting("APPLY_VIDEO_MODE")) {
        if (!((v[0] >= '0' && v[0] <= '3') || v[0] == '7') || v[1] != '\0')
            Refuse("APPLY_VIDEO_MODE", v, "one of 0, 1, 2, 3 and 7");
    }
    if (const char* v = Setting("APPLY_FOSSIL")) {
        char why[200];
        if (!CheckPortMap(v, why, sizeof why)) {
            char expected[300];
            snprintf(expected, sizeof expected, "%s; expected PORT=DEVICE entries split by commas", why);
            Refuse("APPLY_FOSSIL", v, expected);
        }
    }
}
