#pragma once
// The modelled PC a device fuzz target drives: a virtual clock, nothing on its handles. The
// targets reach each device through its ports and its outside inputs only, and move time on
// with `passTime`, which runs the device events that fall due without entering any handler.

#include <cstdint>
#include <optional>

#include "platform/pc.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno::fuzz {

struct FuzzMachine {
  // Machine time moves through the machine, each event at its own time; with interrupts off on
  // the way no handler is entered.
  void passTime(Nanoseconds span) {
    const bool interruptsOn = pc.cpu.interruptFlag();
    pc.cpu.setInterruptFlag(false);
    pc.busyLoop(static_cast<std::uint32_t>(span / Pc::quantum));
    pc.cpu.setInterruptFlag(interruptsOn);
  }

  sim::VirtualClock clock;
  sim::ScriptedHandles handles{std::nullopt, true};
  Pc pc{clock, handles};
};

}  // namespace varno::fuzz
