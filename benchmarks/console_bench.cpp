// Screen output through the print services into the modelled text buffer.
#include <benchmark/benchmark.h>

#include <optional>

#include "services/runtime/startup.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

struct BenchMachine {
  BenchMachine() {
    startServices(services);
    clearScreen(services);
  }
  sim::VirtualClock clock;
  sim::ScriptedHandles handles{std::nullopt, false};
  Pc pc{clock, handles};
  Services services{pc};
};

// Printable items that do not fit the rest of the line start a new one; once the viewport is
// full every new line scrolls it.
void printTextScrolling(benchmark::State& state) {
  BenchMachine machine;
  const Text text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    printText(machine.services, text);
  }
  benchmark::DoNotOptimize(machine.pc.memory.at(0xB8000));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(printTextScrolling)->Arg(8)->Arg(20)->Arg(64)->Arg(80);

// One full row and a line end per statement: a scroll for every line.
void printLineScrolling(benchmark::State& state) {
  BenchMachine machine;
  const Text text(80, 'y');
  for (auto _ : state) {
    printLine(machine.services, text);
  }
  state.SetBytesProcessed(state.iterations() * 80);
}
BENCHMARK(printLineScrolling);

// Text with control bytes takes the byte-by-byte rules.
void printTextByteRules(benchmark::State& state) {
  BenchMachine machine;
  const Text text = "OK\r\x1D\x1Cline\tend";
  for (auto _ : state) {
    printText(machine.services, text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(printTextByteRules);

}  // namespace
}  // namespace varno
