// The SIGHUP and SIGTERM a BBS ends a run with, as the launcher takes them
// before the door can.
#pragma once

namespace records {

// The launcher's first step, before anything else: any of descriptors 0 to 2
// that is closed is opened on /dev/null (as daemons do), so that no pipe or
// file the launcher opens later lands there; and SIGHUP and SIGTERM are
// caught from here on, so a BBS that ends the run at once still gets the
// run's log line and exit code 255.
void PrepareLauncherProcess();
// The SIGHUP or SIGTERM that came since then; 0: none.
int StopSignal();
// Blocks SIGHUP and SIGTERM for the door to take: one that comes after this
// waits, across the exec, until the door handles it (applydoor unblocks them
// once it does). Returns StopSignal() as it stood.
int HoldStopSignals();
// Unblocks them again at their default disposition, for a door that would
// not (a shell keeps the mask it is given).
void ReleaseStopSignals();

}  // namespace records
