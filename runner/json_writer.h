#pragma once
// The runner's JSON text, written straight from the value: the same bytes as nlohmann's dump()
// (indent 2 or none, UTF-8 as it is), at a fraction of its cost, since a batch writes a report
// per scenario.

#include <string>

#include "runner/json_text.h"

namespace varno::runner {

inline constexpr int compactJson = -1;

// Appends `value` to `out`, indented by `indent` spaces a level, or on one line with
// compactJson. Strings must be valid UTF-8, as every text the runner makes is; numbers that
// are not integers are written by nlohmann.
void appendJson(std::string& out, const Json& value, int indent);

}  // namespace varno::runner
