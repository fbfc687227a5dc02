// The same keys to a DOS program in DOSBox and to the Linux build on a
// pseudo-terminal, and what each left: the screen as cells (the terminal's
// output replayed on a model terminal and turned back into characters and
// attributes), the exit code and the files.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/dosbox.h"

namespace crosscheck {

// One key as int 16h returns it and as a terminal sends it.
struct Key {
    uint16_t dos;
    std::string tty;
};

std::vector<Key> Text(std::string_view text);  // printable CP437 bytes, CR, ESC
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b);
std::vector<Key> Repeat(const Key& key, int times);

inline const Key kEnter{0x1C0D, "\r"};
inline const Key kEsc{0x011B, "\x1b"};
inline const Key kBackspace{0x0E08, "\x7f"};
inline const Key kUp{0x4800, "\x1b[A"};
inline const Key kLeft{0x4B00, "\x1b[D"};
inline const Key kHome{0x4700, "\x1b[H"};
inline const Key kDelete{0x5300, "\x1b[3~"};
inline const Key kF1{0x3B00, "\x1bOP"};
inline const Key kCtrlA{0x1E01, "\x01"}, kCtrlD{0x2004, "\x04"}, kCtrlF{0x2106, "\x06"};
inline const Key kCtrlS{0x1F13, "\x13"}, kCtrlZ{0x2C1A, "\x1a"};
// Ctrl-Break: the BIOS's break (int 1Bh) in DOSBox, Ctrl-C on the terminal.
inline const Key kCtrlBreak{testsupport::dosbox::kCtrlBreak, "\x03"};
inline const Key kCtrlC{0x2E03, "\x03"};

struct LinuxRun {
    int exitCode = -1;
    testsupport::DosScreen screen;
    std::string output;
};

// Runs a Linux program on an 80x25 pseudo-terminal (CP437 out, the cursor
// reported at 1;1 as after a cleared screen) in `cwd`, typing the keys.
LinuxRun RunLinux(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::vector<std::pair<std::string, std::string>>& env, const std::vector<Key>& keys);

std::vector<uint16_t> DosKeys(const std::vector<Key>& keys);

// The DOS program in build/dos, or "" (and a test failure) when missing.
std::string DosProgram(const std::string& name);

// The screen's text with each run-time error location replaced by
// XXXX:XXXX.
std::string MaskLocation(std::string text);

// Row by row: the characters and the attributes.
void ExpectSameScreen(const testsupport::DosScreen& dos, const testsupport::DosScreen& linux);

}  // namespace crosscheck
