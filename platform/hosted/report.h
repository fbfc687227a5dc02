// The report channel: APPLY_REPORT_FD names a descriptor, open for writing,
// that the program inherits from whoever started it (the launcher); at its
// end the program writes one line there: the exit code, a blank and how the
// run ended in words (session_end.h), e.g. "0 idle"; after a saved block,
// " at=N" follows the words, N being the byte offset in applys.txt where the
// block begins (low 32 bits): "0 saved at=4096", "255 saved, then hung up
// at=0". Where the terminal answered the start-up query, a line before it
// says what the answers said, blanks as commas: "terminal=80x25,utf8,region".
#pragma once

#include <stdint.h>

// Takes the descriptor from APPLY_REPORT_FD; false when the value is no
// descriptor number of 3 or more that is open.
bool ReportChannelFromSetting(const char* value);
// The terminal line's text, for the end (cut to 52 characters).
void ReportTerminal(const char* text);
// Writes the line once (later calls write nothing).
void ReportSessionEnd(uint8_t exitCode);
