// Which kind of terminal the bytes are for. `Vt`: a VT100/xterm-like
// terminal (scroll regions, default colours, pending wrap at the last
// column). `AnsiBbs`: a BBS client, DOS terminal program or ANSI.SYS, which
// knows a small fixed set of sequences, moves to the next row as soon as the
// last column is written and reads Alt and extended keys its own way.
#pragma once

#include <stdint.h>

#include "platform/cp437/cp437.h"

enum class TerminalProfile : uint8_t { Vt, AnsiBbs };

// APPLY_TERMINAL's value: "ansi-bbs" or "vt" (any case); unset or empty
// gives ansi-bbs on a cp437 terminal and vt otherwise. False for any other
// value (the profile is then left alone).
bool ChooseTerminalProfile(const char* setting, Charset charset, TerminalProfile& profile);
