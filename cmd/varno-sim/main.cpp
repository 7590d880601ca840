// varno-sim [--vcd FILE] SCENARIO.json: runs one scenario of the utility in virtual time and
// prints its report as JSON on standard output (docs/scenario.md); --vcd writes the run's timing
// trace to FILE as well.
//
// varno-sim --expect CASE.json: runs the case's scenario and checks the run against what the
// case expects (the end-to-end cases in tests/e2e/cases/ are such files); prints each
// difference, one a line.
//
// varno-sim [--expect] [-j N] PATH...: a batch (batch_command.h; files, folders, - for JSON
// Lines), N scenarios at a time. The options and exit statuses are in host/run/sim_usage.h.

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/varno-sim/batch_command.h"
#include "host/run/sim_usage.h"
#include "runner/batch_job.h"
#include "runner/runner.h"
#include "runner/scenario_sources.h"
#include "runner/trace_extension.h"
#include "trace/stream_output.h"

namespace {

using namespace varno::host::sim_usage;
using varno::host::optionWord;

struct Arguments {
  std::vector<std::string> paths;
  std::optional<std::string> tracePath;
  bool expecting = false;  // the files are cases, their runs are checked
  unsigned threads = 0;    // for a batch; 0: the cores the process may use
};

// A word that looks like an option and is none of ours ("-" alone is standard input).
bool unknownOption(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

std::optional<unsigned> threadCount(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count == 0) {
    return std::nullopt;
  }
  return count;
}

// Reads an option's value into `value`; false when none follows.
bool takeValue(int& n, int argc, char** argv, std::string& value) {
  if (n + 1 >= argc) {
    return false;
  }
  value = argv[++n];
  return true;
}

std::variant<Arguments, std::string> readArguments(int argc, char** argv) {
  if (auto problem = varno::host::requestNotAlone(argc, argv)) {
    return *problem;
  }
  Arguments arguments;
  for (int n = 1; n < argc; ++n) {
    const std::string_view word = argv[n];
    std::string value;
    if (word == optionWord(vcd) || word == optionWord(threads)) {
      if (!takeValue(n, argc, argv, value)) {
        return "option '" + std::string(word) + "' needs a value";
      }
      if (word == optionWord(vcd)) {
        arguments.tracePath = value;
      } else if (const auto count = threadCount(value)) {
        arguments.threads = *count;
      } else {
        return "option '-j' takes a whole number above 0, not '" + value + "'";
      }
    } else if (word == optionWord(expect)) {
      arguments.expecting = true;
    } else if (unknownOption(word)) {
      return "unknown option '" + std::string(word) + "'";
    } else {
      arguments.paths.emplace_back(word);
    }
  }
  if (arguments.paths.empty()) {
    return std::string("no scenario given");
  }
  if (arguments.tracePath && (arguments.expecting || arguments.paths.size() != 1)) {
    return std::string("--vcd takes one scenario, without --expect");
  }
  return arguments;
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
  const varno::runner::JobResult result = varno::runner::checkCaseText(text);
  writeAll(result.output);
  return result.status;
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
  varno::runner::ScenarioSources sources(arguments->paths);
  std::optional<std::string> text;
  try {
    text = sources.alone();
  } catch (const varno::runner::SourceFailure& failure) {
    std::cerr << "varno-sim: " << failure.what() << "\n";
    return badInput;
  }
  try {
    if (!text) {
      if (arguments->tracePath) {
        std::cerr << varno::host::usageErrorText(programHelp().program,
                                                 "--vcd takes one scenario, without --expect");
        return badInput;
      }
      return runBatch(sources, arguments->expecting, arguments->threads, writeAll);
    }
    if (arguments->expecting) {
      return checkCase(*text);
    }
    const varno::runner::Scenario scenario = varno::runner::readScenario(*text);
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
