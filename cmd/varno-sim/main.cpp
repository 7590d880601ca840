// varno-sim [--vcd FILE] SCENARIO.json: runs one scenario of the utility in virtual time and
// prints its report as JSON on standard output (docs/scenario.md); --vcd writes the run's timing
// trace to FILE as well.
//
// varno-sim --expect CASE.json: runs the case's scenario and checks the run against what the
// case expects (the end-to-end cases in tests/e2e/cases/ are such files); prints each
// difference, one a line.
//
// The options and exit statuses are in host/run/sim_usage.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/run/sim_usage.h"
#include "runner/case_check.h"
#include "runner/runner.h"
#include "runner/trace_extension.h"
#include "trace/stream_output.h"

namespace {

using namespace varno::host::sim_usage;
using varno::host::optionWord;

struct Arguments {
  std::string scenarioPath;
  std::optional<std::string> tracePath;
  bool expecting = false;  // the file is a case, its run is checked
};

// A word that looks like an option and is none of ours ("-" alone is standard input).
bool unknownOption(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

std::variant<Arguments, std::string> readArguments(int argc, char** argv) {
  if (auto problem = varno::host::requestNotAlone(argc, argv)) {
    return *problem;
  }
  if (argc == 2 && !unknownOption(argv[1])) {
    return Arguments{argv[1], std::nullopt};
  }
  if (argc == 3 && argv[1] == optionWord(expect)) {
    return Arguments{argv[2], std::nullopt, true};
  }
  if (argc == 4 && argv[1] == optionWord(vcd)) {
    return Arguments{argv[3], std::string(argv[2])};
  }
  if (argc == 1) {
    return std::string("no scenario given");
  }
  if (unknownOption(argv[1]) && argv[1] != optionWord(expect) && argv[1] != optionWord(vcd)) {
    return "unknown option '" + std::string(argv[1]) + "'";
  }
  return std::string("wrong number of arguments");
}

varno::trace::TraceHeader traceHeader(const varno::runner::Scenario& scenario) {
  std::string tail;
  for (const char byte : scenario.tail) {
    tail += byte >= ' ' && byte <= '~' ? byte : '.';
  }
  return varno::trace::TraceHeader{
      .date = {},
      .version = "varno-sim",
      .comments = {"A simulated run in virtual time; command tail \"" + tail + "\"."}};
}

// A failure to read or write, with the system's reason.
struct IoFailure {
  std::string what;
};

[[noreturn]] void failWith(const std::string& what, int error) {
  throw IoFailure{what + ": " + std::strerror(error)};
}

std::string readAll(int fd, const std::string& name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failWith("cannot read " + name, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    failWith("cannot read " + name, EISDIR);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      failWith("cannot read " + name, errno);
    }
    if (got == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string readScenarioText(const std::string& path) {
  if (path == standardInputName) {
    return readAll(STDIN_FILENO, "standard input");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failWith("cannot read " + path, errno);
  }
  try {
    std::string text = readAll(fd, path);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      failWith("cannot write the report to standard output", errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The case's run against what it expects: each difference on a line of its own.
int checkCase(const std::string& text) {
  const varno::runner::EndToEndCase expected = varno::runner::readCase(text);
  const varno::runner::Scenario scenario = varno::runner::readScenario(expected.scenario);
  const std::vector<std::string> differences =
      varno::runner::checkRun(expected, varno::runner::runScenario(scenario));
  std::string lines;
  for (const std::string& difference : differences) {
    lines += expected.name + ": " + difference + "\n";
  }
  if (differences.empty()) {
    lines = expected.name + ": as expected\n";
  }
  writeAll(lines);
  return differences.empty() ? 0 : runDiffers;
}

// The run with its trace going to `path`, and its report.
varno::runner::Report runTraced(const varno::runner::Scenario& scenario, std::ofstream& file,
                                const std::string& path) {
  varno::trace::StreamOutput output(file);
  const varno::runner::TraceExtension trace(output, traceHeader(scenario));
  const auto extensions = varno::runner::extensionsWithTrace(trace);
  varno::runner::Report report = varno::runner::runScenario(scenario, extensions);
  file.close();
  if (!file) {
    failWith("cannot write " + path, errno);
  }
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer = varno::host::requestedText(programHelp(), argc, argv)) {
    try {
      writeAll(*answer);
      return 0;
    } catch (const IoFailure& failure) {
      std::cerr << "varno-sim: " << failure.what << "\n";
      return runFailed;
    }
  }
  const auto parsed = readArguments(argc, argv);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << varno::host::usageErrorText(programHelp().program, *problem);
    return badInput;
  }
  const auto* arguments = std::get_if<Arguments>(&parsed);
  std::string text;
  try {
    text = readScenarioText(arguments->scenarioPath);
  } catch (const IoFailure& failure) {
    std::cerr << "varno-sim: " << failure.what << "\n";
    return badInput;
  }
  try {
    if (arguments->expecting) {
      return checkCase(text);
    }
    const varno::runner::Scenario scenario = varno::runner::readScenario(text);
    if (!arguments->tracePath) {
      writeAll(varno::runner::writeReport(varno::runner::runScenario(scenario)));
      return 0;
    }
    const std::string& tracePath = *arguments->tracePath;
    std::ofstream traceFile(tracePath, std::ios::binary | std::ios::trunc);
    if (!traceFile) {
      std::cerr << "varno-sim: cannot write " << tracePath << ": " << std::strerror(errno) << "\n";
      return badInput;
    }
    writeAll(varno::runner::writeReport(runTraced(scenario, traceFile, tracePath)));
    return 0;
  } catch (const varno::runner::ScenarioError& error) {
    std::cerr << error.what() << "\n";
    return badInput;
  } catch (const IoFailure& failure) {
    std::cerr << "varno-sim: " << failure.what << "\n";
    return runFailed;
  } catch (const std::exception& error) {
    std::cerr << "varno-sim: " << error.what() << "\n";
    return runFailed;
  }
}
