// applydoor-run: the launcher as a program of its own, so that its first
// step, not a shell's, decides what a SIGHUP or SIGTERM does (see Run).
#include "tools/launcher/run.h"

int main(int argc, char** argv) { return records::Run(argc - 1, argv + 1); }
