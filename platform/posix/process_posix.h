// POSIX side of the process module: the descriptor that signal handlers
// write to, so that a wait on the keyboard wakes up for them.
#pragma once

int ProcessWakeFd();  // -1 before ProcessStartup
// Empties the wake-up pipe.
void ProcessDrainWake();
