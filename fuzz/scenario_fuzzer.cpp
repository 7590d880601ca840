// The scenario reader on any text: it either gives a scenario or refuses with a ScenarioError;
// anything else escaping it (another exception, a crash, a sanitizer report) is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/scenario.h"
#include "runner/scenario_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    varno::runner::readScenario(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const varno::runner::ScenarioError&) {
  }
  return 0;
}
