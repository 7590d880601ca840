#pragma once
// JSON at the runner's edges, with bytes as code points (report/code_points.h).

#include <nlohmann/json.hpp>

#include "report/code_points.h"

namespace varno::runner {

// Members keep the order they were written in, so reports read top to bottom.
using Json = nlohmann::ordered_json;

using report::bytesToCodePoints;
using report::codePointsToBytes;

}  // namespace varno::runner
