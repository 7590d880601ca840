#pragma once
// A modelled PC with simulated endpoints, as the tests build it.

#include <optional>
#include <string>

#include "platform/pc.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno::testing {

struct TestMachine {
  explicit TestMachine(std::optional<std::string> input = std::nullopt,
                       bool outputRedirected = false, PcConfig config = {})
      : handles(std::move(input), outputRedirected), pc(clock, handles, config) {}

  sim::VirtualClock clock;
  sim::ScriptedHandles handles;
  Pc pc;
};

}  // namespace varno::testing
