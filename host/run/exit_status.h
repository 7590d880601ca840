#pragma once
// The process's exit status. DOS always received 0, and so does the shell unless
// VARNO_EXIT_STATUS=code asks for the run's exit code: the number of the "Exit code:" line, or
// the number of the error that ended the run otherwise. Failures of the Linux side before the
// run could start have a status of their own; a signal ends the process as the signal does
// (the shell sees 128 + its number).

#include "app/program.h"

namespace varno::host {

enum class ExitStatusMode { dos, code };

// VARNO could not start on this machine: a bad setting, a folder or file it cannot open.
inline constexpr int startupFailureStatus = 255;
// An exit code that does not fit below the start-up failure.
inline constexpr int largeExitCodeStatus = 254;

// The mode VARNO_EXIT_STATUS asks for (nullptr: unset); throws std::invalid_argument for a
// value it does not know.
ExitStatusMode exitStatusModeFrom(const char* value);
ExitStatusMode exitStatusModeFromEnvironment();

// The run's exit code: the number it showed, 0 for a run that showed none.
int runExitCode(const RunEnding& ending);
int exitStatusFor(const ProgramEnd& end, ExitStatusMode mode);

}  // namespace varno::host
