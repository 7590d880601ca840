#pragma once
// The modelled PC a device fuzz target drives: a virtual clock, nothing on its handles. The
// targets reach each device through its ports and its outside inputs only, and move time on
// with `passTime`, which runs the device events that fall due without entering any handler.

#include <optional>

#include "platform/pc.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno::fuzz {

struct FuzzMachine {
  void passTime(Nanoseconds span) {
    clock.idleUntil(clock.now() + span);
    pc.scheduler.runDue(clock.now());
  }

  sim::VirtualClock clock;
  sim::ScriptedHandles handles{std::nullopt, true};
  Pc pc{clock, handles};
};

}  // namespace varno::fuzz
