// varno-sim SCENARIO.json: runs one scenario of the utility in virtual time and prints its
// report as JSON on standard output (docs/scenario.md). Exit status 0 with a report, 2 for a
// bad command line or scenario, 1 when the run itself failed.

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/runner.h"

namespace {

constexpr int badInput = 2;
constexpr int runFailed = 1;
constexpr std::string_view standardInputName = "-";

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
  if (argc != 2) {
    std::cerr << "usage: varno-sim SCENARIO.json   (- reads the scenario from standard input)\n";
    return badInput;
  }
  const std::string path = argv[1];
  const auto text = readScenarioText(path);
  if (!text) {
    std::cerr << "varno-sim: cannot read " << path << "\n";
    return badInput;
  }
  try {
    const varno::sim::Scenario scenario = varno::sim::readScenario(*text);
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
