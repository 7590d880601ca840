#pragma once
// varno-sim with several scenarios: each scenario's report as a JSON line, or with --expect
// each case's check and a summary line, run on several threads.

#include <string_view>

#include "runner/scenario_sources.h"

// `threads` 0: as many as the cores the process may run on. The exit status: for reports the
// highest status of a scenario alone (0 when every one has its report); for cases 0 when every
// run is as expected, else 1.
int runBatch(varno::runner::ScenarioSources& sources, bool expecting, unsigned threads,
             void (*write)(std::string_view));
