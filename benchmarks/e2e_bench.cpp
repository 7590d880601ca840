// The whole end-to-end scenario table, as the end-to-end test runs it: the wall time of one
// pass over every case, and the machine time the pass covers.

#include <benchmark/benchmark.h>

#include <vector>

#include "sim/runner.h"
#include "tests/e2e/scenario_table.h"

namespace varno {
namespace {

// Reading the scenarios is part of a run, as it is for varno-sim.
void endToEndTable(benchmark::State& state) {
  const std::vector<e2e::EndToEndCase>& cases = e2e::endToEndCases();
  Nanoseconds covered = 0;
  for (auto _ : state) {
    covered = 0;
    for (const e2e::EndToEndCase& c : cases) {
      const sim::Report report = sim::runScenario(sim::readScenario(c.scenario));
      covered += report.elapsed;
      benchmark::DoNotOptimize(report.exitStatus);
    }
  }
  state.counters["scenarios"] = static_cast<double>(cases.size());
  state.counters["virtual_s"] = static_cast<double>(covered) / 1e9;
}
BENCHMARK(endToEndTable)->Unit(benchmark::kMillisecond);

// The longest kind of case on its own: a question left unanswered for its 10 seconds.
void unansweredQuestion(benchmark::State& state) {
  const sim::Scenario scenario = sim::readScenario(R"({"com1": {"peer": "modem"}})");
  for (auto _ : state) {
    const sim::Report report = sim::runScenario(scenario);
    benchmark::DoNotOptimize(report.elapsed);
    state.counters["virtual_s"] = static_cast<double>(report.elapsed) / 1e9;
  }
}
BENCHMARK(unansweredQuestion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno
