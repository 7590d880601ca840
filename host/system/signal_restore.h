#pragma once
// Restores that must also run when a signal ends the program: the serial lines' settings, modem
// lines and lock files, and the terminal's modes and cursor. While at least one restore is
// registered, every catchable signal whose default action ends the process runs them all and
// then ends the process as the signal would have; the first registration installs the handlers
// and the last removal gives the old ones back, so they cover the serial lines until those are
// released. Signals ignored when they were installed (nohup, a background job) stay ignored.
// Meanwhile SIGXFSZ is ignored: a file that outgrows the size limit fails its write with EFBIG
// (a full disk to the program) instead of ending the run. SIGPIPE is the standard handles'.
//
// Each restore must use only async-signal-safe calls.

namespace varno::host {

using SignalRestore = void (*)(void* context);

// Registers a restore; false when the few slots are taken. Throws when the handlers cannot be
// installed.
bool addSignalRestore(SignalRestore restore, void* context);
void removeSignalRestore(SignalRestore restore, void* context);
// Runs every registered restore (from a signal handler, or on exit).
void runSignalRestores();
// The signal being handled, noted by the handler before it runs the restores; 0 when none
// (the restores run on exit).
int fatalSignalNoted();

}  // namespace varno::host
