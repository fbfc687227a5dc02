// The stack's high-water mark, for the benchmark's build of the programs:
// the unused stack is filled with a pattern at start-up, and at the end the
// bytes that no longer hold it are counted and written to STACKUSE.TXT in
// the current directory.
#pragma once

void StackProbeFill();
void StackProbeReport();
