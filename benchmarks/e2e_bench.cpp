// Every end-to-end case (tests/e2e/cases/), as the end-to-end test runs them: the wall time of
// one pass over every case, and the machine time the pass covers.

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <vector>

#include "runner/case_check.h"
#include "runner/runner.h"
#include "runner/trace_extension.h"
#include "tests/support/e2e_cases.h"
#include "trace/stream_output.h"

namespace varno {
namespace {

// A stream that counts what it is given and keeps none of it.
class CountingBuffer final : public std::streambuf {
 public:
  std::size_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    bytes += static_cast<std::size_t>(count);
    return count;
  }
  int_type overflow(int_type c) override {
    ++bytes;
    return c;
  }
};

// Reading the scenarios is part of a run, as it is for varno-sim.
void runTable(benchmark::State& state, runner::RunnerExtensions extensions) {
  const std::vector<runner::EndToEndCase> cases = test::endToEndCases();
  Nanoseconds covered = 0;
  for (auto _ : state) {
    covered = 0;
    for (const runner::EndToEndCase& c : cases) {
      const runner::Report report =
          runner::runScenario(runner::readScenario(c.scenario), extensions);
      covered += report.elapsed;
      benchmark::DoNotOptimize(report.exitStatus);
    }
  }
  state.counters["scenarios"] = static_cast<double>(cases.size());
  state.counters["virtual_s"] = static_cast<double>(covered) / 1e9;
}

void endToEndTable(benchmark::State& state) {
  runTable(state, runner::runnerExtensions());
}
BENCHMARK(endToEndTable)->Unit(benchmark::kMillisecond);

// The same table with every run traced to a stream that only counts the bytes.
void endToEndTableTraced(benchmark::State& state) {
  CountingBuffer counter;
  std::ostream stream(&counter);
  trace::StreamOutput output(stream);
  const runner::TraceExtension trace(
      output, trace::TraceHeader{.date = "", .version = "bench", .comments = {}});
  runTable(state, runner::extensionsWithTrace(trace));
  state.counters["trace_KiB_per_pass"] =
      static_cast<double>(counter.bytes) / 1024 / static_cast<double>(state.iterations());
}
BENCHMARK(endToEndTableTraced)->Unit(benchmark::kMillisecond);

// The longest kind of case on its own: a question left unanswered for its 10 seconds.
void unansweredQuestion(benchmark::State& state) {
  const runner::Scenario scenario = runner::readScenario(R"({"com1": {"peer": "modem"}})");
  for (auto _ : state) {
    const runner::Report report = runner::runScenario(scenario);
    benchmark::DoNotOptimize(report.elapsed);
    state.counters["virtual_s"] = static_cast<double>(report.elapsed) / 1e9;
  }
}
BENCHMARK(unansweredQuestion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno
