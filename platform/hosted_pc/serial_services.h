// The serial services as a whole: the FOSSIL port map and the reset that
// leaves them as at process start.
#pragma once

#include <stddef.h>

// Closes every open device and the trace, removes the interrupt 14h handler
// and the observer, and leaves `serial` as at process start. Tests call it
// between cases; SerialStartup calls it first.
void SerialReset();

// Reads an APPLY_FOSSIL port map ("1=/dev/ttyS0,2=/dev/pts/7": 1-based
// port, "=", device path; entries split by commas) into serial.fossil.ports.
// A malformed entry, a port outside 1..255, a port named twice or one too
// many is left out, with a trace note. Returns the number of ports mapped.
int ParsePortMap(const char* text);
// The same rules as a check of the whole map: false, with what is wrong in
// `why`, at the first entry that ParsePortMap would leave out.
bool CheckPortMap(const char* text, char* why, size_t size);
