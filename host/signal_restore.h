#pragma once
// Restores that must also run when a fatal signal ends the program: the serial line's settings,
// its modem lines and its lock file. The terminal session's signal handler runs them; each
// must use only async-signal-safe calls.

namespace varno::host {

using SignalRestore = void (*)(void* context);

// Registers a restore; false when the few slots are taken.
bool addSignalRestore(SignalRestore restore, void* context);
void removeSignalRestore(SignalRestore restore, void* context);
// Runs every registered restore (from a signal handler, or on exit).
void runSignalRestores();
// The fatal signal being handled, noted by the handler before it runs the restores; 0 when
// none (the restores run on exit).
void noteFatalSignal(int signalNumber);
int fatalSignalNoted();

}  // namespace varno::host
