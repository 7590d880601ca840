// varno on Linux: the modelled PC bound to the terminal, the clock and the standard handles of
// this process (host/parts/host_run.h). The command tail is the arguments joined with one blank
// each (--help, -h and --version alone are answered without a run); everything else comes from
// the environment (host/run/usage.cpp lists the settings).

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "host/parts/host_run.h"
#include "host/run/command_line.h"
#include "host/run/exit_status.h"
#include "host/run/run_report.h"
#include "host/run/usage.h"
#include "host/system/standard_descriptors.h"

namespace {

using namespace varno::host;

// Help and version go to standard output and touch nothing else.
int answer(CommandRequest request) {
  const std::string text = request == CommandRequest::help ? usageText() : versionText();
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : startupFailureStatus;
}

int run(std::span<const char* const> arguments) {
  openClosedStandardDescriptors();
  HostRunOptions options{.tail = commandTail(arguments),
                         .exitStatus = exitStatusModeFromEnvironment(),
                         .hold = holdFromEnvironment(),
                         .report = nullptr};
  std::optional<RunReport> report = RunReport::fromEnvironment();
  options.report = report ? &*report : nullptr;
  return runOnHost(options);
}

}  // namespace

int main(int argc, char** argv) {
  // An empty argv (a bare exec) is an empty command line.
  const std::span<const char* const> arguments =
      argc > 0 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  const CommandRequest request = commandRequest(arguments);
  if (request != CommandRequest::run) {
    return answer(request);
  }
  try {
    return run(arguments);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "varno: %s\n", failure.what());
    return startupFailureStatus;
  }
}
