#pragma once
// The start banner as an end-to-end case expects it, written once for every case: the title
// in green on row 2 and the line under it in green on row 3, or both lines at the start of
// redirected output. A case says only where the banner shows (docs/scenario.md).

#include "runner/case_check.h"
#include "runner/scenario_value.h"

namespace varno::runner {

// Adds the banner to the screen or the standard output `expect` (the case's "expect" object,
// already read into `c`) looks for; a screen row the banner holds may not be listed as well.
void expectStartBanner(const ScenarioValue& expect, EndToEndCase& c);

}  // namespace varno::runner
