// Reading large scenarios: the time per key or per file stays the same from ten thousand to a
// million, so the reader is linear in the size of the scenario.

#include <benchmark/benchmark.h>

#include <string>

#include "runner/runner.h"

namespace varno {
namespace {

std::string scenarioOfKeys(std::int64_t count) {
  std::string text = R"({"limit_ms": 0, "keys": [)";
  for (std::int64_t i = 0; i < count; ++i) {
    text += (i == 0 ? "" : ", ");
    text += R"({"at_ms": )" + std::to_string(i) + R"(, "key": "a"})";
  }
  return text + "]}";
}

// Files in folders of a thousand, as DOS names them: D0\F0.TXT, D0\F1.TXT, ...
std::string scenarioOfFiles(std::int64_t count) {
  std::string text = R"({"limit_ms": 0, "files": {)";
  for (std::int64_t i = 0; i < count; ++i) {
    text += (i == 0 ? "" : ", ");
    text += "\"D" + std::to_string(i / 1000) + "\\\\F" + std::to_string(i % 1000) + ".TXT\": \"x\"";
  }
  return text + "}}";
}

void readScenarioOfKeys(benchmark::State& state) {
  const std::string text = scenarioOfKeys(state.range(0));
  for (auto _ : state) {
    const runner::Scenario scenario = runner::readScenario(text);
    benchmark::DoNotOptimize(scenario.keys.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(readScenarioOfKeys)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

void readScenarioOfFiles(benchmark::State& state) {
  const std::string text = scenarioOfFiles(state.range(0));
  for (auto _ : state) {
    const runner::Scenario scenario = runner::readScenario(text);
    benchmark::DoNotOptimize(scenario.keys.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(readScenarioOfFiles)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno
