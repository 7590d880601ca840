#pragma once
// Runs one scenario of the utility in virtual time and collects its report. Sections beyond
// the core ones come from the runner's extensions (runner_extension.h).

#include "sim/report.h"
#include "sim/runner_extension.h"
#include "sim/scenario.h"

namespace varno::sim {

Report runScenario(const Scenario& scenario, RunnerExtensions extensions = runnerExtensions());

}  // namespace varno::sim
