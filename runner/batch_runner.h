#pragma once
// Runs the scenarios of a batch on several threads, one machine each, and hands out their
// output in the order the scenarios came: each scenario's output is what it gives alone,
// whatever the number of threads. At most a few scenarios per thread are held at a time, so a
// batch of any length runs in bounded memory.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "runner/batch_job.h"

namespace varno::runner {

struct BatchTally {
  std::size_t scenarios = 0;
  std::size_t failed = 0;  // those whose status was not runTookPlace
  int worstStatus = runTookPlace;
};

struct BatchPlan {
  // The next scenario, none at the end; called on one thread at a time.
  std::function<std::optional<BatchEntry>()> next;
  // reportLine or caseLines.
  JobResult (*job)(const BatchEntry&) = reportLine;
  // Each scenario's output, in order; called on one thread at a time.
  std::function<void(std::string_view)> write;
  unsigned threads = 1;
};

// Raises what `next` or `write` raised, after every thread has stopped.
BatchTally runBatch(const BatchPlan& plan);

}  // namespace varno::runner
