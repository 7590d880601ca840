/*
 * Runs sigrok-cli through the shell and collects its standard output. Both public functions rest
 * on commandOutput, which gives no value when the command cannot be run or fails.
 */
#include "tests/support/sigrok.h"

#include <sys/wait.h>

#include <cstdio>

namespace varno::testing {

namespace {

std::optional<std::string> commandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  // pclose waits for the command and returns its wait status, so output already read is dropped if
  // the command failed.
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

}  // namespace

bool sigrokAvailable() {
  // The shell swallows the version text; success shows as an empty string that is present, a
  // missing program as no value.
  return commandOutput("sigrok-cli --version >/dev/null 2>&1").has_value();
}

std::optional<std::string> sigrokUartBytes(const std::string& path, const std::string& options,
                                           const std::string& direction) {
  return commandOutput("sigrok-cli -I vcd -i '" + path + "' -P uart:" + options +
                       " -B uart=" + direction + " 2>/dev/null");
}

}  // namespace varno::testing
