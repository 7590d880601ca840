#pragma once
// The process's exit status. DOS always received 0, and so does the shell unless
// VARNO_EXIT_STATUS=code asks for the run's exit code: the number of the "Exit code:" line, or
// the number of the error that ended the run otherwise. Failures of the Linux side before the
// run could start have a status of their own; a signal ends the process as the signal does
// (the shell sees 128 + its number). VARNO_EXIT_STATUS=outcome says whether the job was done
// (host/run/outcome.h): 0 only when the modem answered OK, the run's exit code when it was not
// 0, and a status of its own for each way a modem can fail, above every exit code the program
// can show.

#include "app/program.h"
#include "host/run/outcome.h"

namespace varno::host {

enum class ExitStatusMode { dos, code, outcome };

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
// With VARNO_EXIT_STATUS=outcome, exit codes up to the last run-time error the program knows
// (76) stand for themselves; the outcomes have the statuses from 80 on.
inline constexpr int lastOutcomeExitCode = 79;
inline constexpr int noAnswerStatus = 80;
inline constexpr int failureResultStatus = 81;
inline constexpr int noResultCodeStatus = 82;
inline constexpr int nothingSentStatus = 83;
inline constexpr int lineLostStatus = 84;
int exitStatusFor(const ProgramEnd& end, ExitStatusMode mode, const RunOutcome& outcome);

}  // namespace varno::host
