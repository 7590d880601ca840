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
  throw std::invalid_argument("VARNO_EXIT_STATUS=" + std::string(text) +
                              ": expected `code` or `dos`");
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
  return code < largeExitCodeStatus ? code : largeExitCodeStatus;
}

}  // namespace varno::host
