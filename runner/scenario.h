#pragma once
// A scenario: everything a run of the utility is given from outside, read from JSON
// (docs/scenario.md).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos/dos.h"
#include "platform/hw/video.h"
#include "runner/extension_parts.h"
#include "runner/runner_extension.h"

namespace varno::runner {

struct ScenarioKey {
  std::uint64_t atMs = 0;  // machine time since power-on
  std::string name;        // as sim::isKeyName accepts it
};

struct VideoSetting {
  VideoAdapter adapter = VideoAdapter::vga;
  std::uint8_t mode = 3;
  std::uint8_t rows = 25;
};

struct Scenario {
  static constexpr std::uint64_t defaultLimitMs = 600000;

  std::string tail;                       // the DOS command tail, without its CR
  std::vector<ScenarioKey> keys;          // in time order
  std::optional<std::string> stdinBytes;  // present: standard input redirected from these
  bool stdoutRedirected = false;
  DosVersion dosVersion{6, 22};
  CalendarTime clock;  // local date and time at power-on
  VideoSetting video;
  std::uint64_t limitMs = defaultLimitMs;  // machine time at which the run is stopped
  ExtensionParts extensions;
};

// Reads a scenario from its JSON text; a malformed one is a ScenarioError naming the member.
Scenario readScenario(std::string_view text, RunnerExtensions extensions = runnerExtensions());

}  // namespace varno::runner
