// Which kind of terminal the bytes are for. `Vt`: a VT100/xterm-like
// terminal (scroll regions, default colours, pending wrap at the last
// column). `AnsiBbs`: a BBS client, DOS terminal program or ANSI.SYS, which
// knows a small fixed set of sequences, moves to the next row as soon as the
// last column is written and reads Alt and extended keys its own way.
#pragma once

#include <stdint.h>

#include "platform/cp437/cp437.h"

enum class TerminalProfile : uint8_t { Vt, AnsiBbs };

// What a terminal was found to do beyond its profile's repertoire (the
// defaults: what is assumed of one that was not asked or did not answer).
//   region: a scroll region, ESC [ top ; bottom r (a VT has one anyway);
//   lineEdit: delete and insert line, ESC [ n M and ESC [ n L;
//   (a terminal with either is taken to erase below the cursor, ESC [ J, as
//   the VTs it follows do);
//   blackErase: an ANSI-BBS terminal that may erase in black whatever the
//     background (no back-colour erase, as ANSI renderers and some clients
//     draw): its blanks in other backgrounds are written, not erased.
//     ANSI.SYS and the DOS terminals that follow it erase in the current
//     colours, so a terminal that answers no query is taken for one;
//   rows: its height (0: not known; the screen's rows may be fewer);
//   columns: its width (0: not known). Where it is the screen's, a write
//     to the last column wraps as the profile says: a VT holds the wrap
//     until the next character, which goes to the next row's start; an
//     ANSI-BBS terminal is there at once.
struct TerminalCaps {
    bool region = false;
    bool lineEdit = false;
    bool blackErase = false;
    uint16_t rows = 0;
    uint16_t columns = 0;
};

// APPLY_TERMINAL's value: "ansi-bbs" or "vt" (any case); unset or empty
// gives ansi-bbs on a cp437 terminal and vt otherwise. False for any other
// value (the profile is then left alone).
bool ChooseTerminalProfile(const char* setting, Charset charset, TerminalProfile& profile);
