#pragma once
// Runs one scenario of the utility in virtual time and collects its report. Sections beyond
// the core ones come from the runner's extensions (runner_extension.h).

#include "runner/report.h"
#include "runner/runner_extension.h"
#include "runner/scenario.h"

namespace varno::runner {

Report runScenario(const Scenario& scenario, RunnerExtensions extensions = runnerExtensions());

}  // namespace varno::runner
