/*
 * Turns the way a run ended into the process's status, according to the mode read from the
 * environment. The dos mode passes on the status in ProgramEnd, code uses the capped exit code,
 * and outcome gives each kind of result its own number. The overload with an outcome handles only
 * that last mode and leaves the others to the shorter one.
 */
#include "host/run/exit_status.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varno::host {

ExitStatusMode exitStatusModeFrom(const char* value) {
  const std::string_view text = value ? value : "";
  if (text.empty() || text == "dos") {
    return ExitStatusMode::dos;
  }
  if (text == "code") {
    return ExitStatusMode::code;
  }
  if (text == "outcome") {
    return ExitStatusMode::outcome;
  }
  throw std::invalid_argument("VARNO_EXIT_STATUS=" + std::string(text) +
                              ": expected `outcome`, `code` or `dos`");
}

ExitStatusMode exitStatusModeFromEnvironment() {
  return exitStatusModeFrom(std::getenv("VARNO_EXIT_STATUS"));
}

int runExitCode(const RunEnding& ending) {
  return ending.kind == RunEnding::Kind::running ? 0 : ending.number;
}

int exitStatusFor(const ProgramEnd& end, ExitStatusMode mode) {
  if (mode == ExitStatusMode::dos) {
    return end.status;
  }
  const int code = runExitCode(end.ending);
  // 253 stays 253, while 254 and 300 both give 254, so 255 keeps its own meaning.
  return code < largeExitCodeStatus ? code : largeExitCodeStatus;
}

int exitStatusFor(const ProgramEnd& end, ExitStatusMode mode, const RunOutcome& outcome) {
  if (mode != ExitStatusMode::outcome) {
    return exitStatusFor(end, mode);
  }
  using Kind = RunOutcome::Kind;
  switch (outcome.kind) {
    case Kind::ok:
      return 0;
    case Kind::runError: {
      const int code = runExitCode(end.ending);
      // 79 passes through but 80 becomes 254, since 80 to 84 stand for outcomes.
      return code <= lastOutcomeExitCode ? code : largeExitCodeStatus;
    }
    case Kind::noAnswer:
      return noAnswerStatus;
    case Kind::failureResult:
      return failureResultStatus;
    case Kind::noResultCode:
      return noResultCodeStatus;
    case Kind::nothingSent:
      return nothingSentStatus;
    case Kind::lineLost:
      return lineLostStatus;
  }
  return largeExitCodeStatus;
}

}  // namespace varno::host
