/*
 * Hands the batch runner a plan that pulls scenarios from the caller's sources and prints through
 * the caller's `write`, then turns the returned tally into an exit status.
 */
#include "cmd/varno-sim/batch_command.h"

#include <sched.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "runner/batch_runner.h"

namespace {

constexpr int someCaseFailed = 1;

// Counts the calling thread's affinity mask, not the machine's cores: pinned to 2 of 8, it gives
// 2. A failed call throws, so no batch starts.
unsigned usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read the process's cores");
  }
  return static_cast<unsigned>(CPU_COUNT(&cores));
}

// With 5 scenarios and 2 failed: "5 cases: 3 as expected, 2 not". `failed` must not exceed
// `scenarios`.
std::string caseSummary(const varno::runner::BatchTally& tally) {
  return std::to_string(tally.scenarios) +
         " cases: " + std::to_string(tally.scenarios - tally.failed) + " as expected, " +
         std::to_string(tally.failed) + " not\n";
}

}  // namespace

int runBatch(varno::runner::ScenarioSources& sources, bool expecting, unsigned threads,
             void (*write)(std::string_view)) {
  const varno::runner::BatchTally tally = varno::runner::runBatch(varno::runner::BatchPlan{
      .next = [&sources] { return sources.next(); },
      .job = expecting ? varno::runner::caseLines : varno::runner::reportLine,
      .write = write,
      .threads = threads == 0 ? usableCores() : threads});
  // Reports end here without a summary, which would not be a JSON line.
  if (!expecting) {
    return tally.worstStatus;
  }
  write(caseSummary(tally));
  return tally.failed == 0 ? 0 : someCaseFailed;
}
