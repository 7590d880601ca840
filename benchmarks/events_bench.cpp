// The event poll on its common path, and a 10-second prompt time-out in virtual time.

#include <benchmark/benchmark.h>

#include <limits>

#include "platform/pc.h"
#include "services/runtime/startup.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

struct Machine {
  Machine() {
    startServices(services);
    initEvents(services);
  }
  // Millions of iterations idle through far more than the default hour of machine time.
  sim::VirtualClock clock{CalendarTime{}, std::numeric_limits<Nanoseconds>::max()};
  sim::ScriptedHandles handles{std::nullopt, false};
  Pc pc{clock, handles};
  Services services{pc};
};

// Nothing due: the statement boundary of the machine, one exchange, one test. The machine's
// own idling and its timer ticks are part of the figure, as in a real prompt loop.
void pollEventsNothingDue(benchmark::State& state) {
  Machine machine;
  for (auto _ : state) {
    pollEvents(machine.services);
  }
}
BENCHMARK(pollEventsNothingDue);

// Nothing due while the program is busy between boundaries (no idle jumps): the common path
// itself, the machine's quantum and the exchange and test of the poll.
void pollEventsNothingDueBusy(benchmark::State& state) {
  Machine machine;
  for (auto _ : state) {
    machine.pc.noteActivity();
    pollEvents(machine.services);
  }
}
BENCHMARK(pollEventsNothingDueBusy);

// The machine's statement boundary alone: what pollEvents adds to it is its own cost.
void statementBoundaryOnly(benchmark::State& state) {
  Machine machine;
  for (auto _ : state) {
    machine.pc.spin();
  }
}
BENCHMARK(statementBoundaryOnly);

// A prompt left unanswered: a 10-second timer, a key loop that finds no key, until the
// routine runs. The time per iteration is the wall time of the whole run.
void tenSecondTimeout(benchmark::State& state) {
  for (auto _ : state) {
    Machine machine;
    bool timedOut = false;
    armTimer(machine.services, 10, [&] { timedOut = true; });
    enableTimer(machine.services);
    while (!timedOut) {
      pollEvents(machine.services);
      benchmark::DoNotOptimize(readKey(machine.services));
    }
    state.counters["virtual_s"] = static_cast<double>(machine.pc.now()) / 1e9;
  }
}
BENCHMARK(tenSecondTimeout)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno
