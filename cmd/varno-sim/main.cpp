// varno-sim [--vcd FILE] SCENARIO.json: runs one scenario of the utility in virtual time and
// prints its report as JSON on standard output (docs/scenario.md); --vcd writes the run's timing
// trace to FILE as well. Exit status 0 with a report, 2 for a bad command line or scenario or
// a trace file that cannot be made, 1 when the run itself failed or its trace could not be
// written to the end.

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/runner.h"
#include "sim/trace_extension.h"
#include "trace/stream_output.h"

namespace {

constexpr int badInput = 2;
constexpr int runFailed = 1;
constexpr std::string_view standardInputName = "-";
constexpr std::string_view traceOption = "--vcd";
constexpr const char* usage =
    "usage: varno-sim [--vcd TRACE.vcd] SCENARIO.json   (- reads the scenario from standard "
    "input)\n";

struct Arguments {
  std::string scenarioPath;
  std::optional<std::string> tracePath;
};

std::optional<Arguments> readArguments(int argc, char** argv) {
  if (argc == 2) {
    return Arguments{argv[1], std::nullopt};
  }
  if (argc == 4 && argv[1] == traceOption) {
    return Arguments{argv[3], std::string(argv[2])};
  }
  return std::nullopt;
}

varno::trace::TraceHeader traceHeader(const varno::sim::Scenario& scenario) {
  std::string tail;
  for (const char byte : scenario.tail) {
    tail += byte >= ' ' && byte <= '~' ? byte : '.';
  }
  return varno::trace::TraceHeader{
      .date = {},
      .version = "varno-sim",
      .comments = {"A simulated run in virtual time; command tail \"" + tail + "\"."}};
}

// The run with its trace going to `path`, its report printed; the exit status.
int runTraced(const varno::sim::Scenario& scenario, const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    std::cerr << "varno-sim: cannot write " << path << "\n";
    return badInput;
  }
  varno::trace::StreamOutput output(file);
  const varno::sim::TraceExtension trace(output, traceHeader(scenario));
  const auto extensions = varno::sim::extensionsWithTrace(trace);
  const varno::sim::Report report = varno::sim::runScenario(scenario, extensions);
  file.close();
  if (!file) {
    std::cerr << "varno-sim: cannot write " << path << "\n";
    return runFailed;
  }
  std::cout << varno::sim::writeReport(report) << std::flush;
  return std::cout ? 0 : runFailed;
}

std::optional<std::string> readAll(std::istream& in) {
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return std::move(text).str();
}

std::optional<std::string> readScenarioText(const std::string& path) {
  if (path == standardInputName) {
    return readAll(std::cin);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  return readAll(file);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = readArguments(argc, argv);
  if (!arguments) {
    std::cerr << usage;
    return badInput;
  }
  const std::string& path = arguments->scenarioPath;
  const auto text = readScenarioText(path);
  if (!text) {
    std::cerr << "varno-sim: cannot read " << path << "\n";
    return badInput;
  }
  try {
    const varno::sim::Scenario scenario = varno::sim::readScenario(*text);
    if (arguments->tracePath) {
      return runTraced(scenario, *arguments->tracePath);
    }
    std::cout << varno::sim::writeReport(varno::sim::runScenario(scenario)) << std::flush;
    return std::cout ? 0 : runFailed;
  } catch (const varno::sim::ScenarioError& error) {
    std::cerr << error.what() << "\n";
    return badInput;
  } catch (const std::exception& error) {
    std::cerr << "varno-sim: " << error.what() << "\n";
    return runFailed;
  }
}
