#pragma once
// What a device is handed, and nothing else: an I/O bus, interrupt lines, a scheduler on a
// virtual clock. A device test maps one device on it, drives its ports, steps the clock and
// watches the lines, with no machine around it.

#include <array>
#include <cstdint>

#include "platform/hw/interrupt_line.h"
#include "platform/hw/io_bus.h"
#include "platform/scheduler.h"
#include "sim/virtual_clock.h"

namespace varno::test {

struct DeviceBench {
  // An IN or OUT takes machine time, as on the CPU, so that changes it makes have times apart.
  static constexpr Nanoseconds accessTime = 250_ns;

  std::uint8_t in(std::uint16_t port) {
    const std::uint8_t value = bus.read(port);
    runUntil(now() + accessTime);
    return value;
  }
  void out(std::uint16_t port, std::uint8_t value) {
    bus.write(port, value);
    runUntil(now() + accessTime);
  }
  std::uint8_t peek(std::uint16_t port) const { return bus.peek(port); }

  Nanoseconds now() const { return clock.now(); }
  // Time runs on to `at`, each event taken at its own time.
  void runUntil(Nanoseconds at) {
    while (const auto due = scheduler.nextDue()) {
      if (*due > at) {
        break;
      }
      clock.idleUntil(*due);
      scheduler.runNextDue(clock.now());
    }
    clock.idleUntil(at);
  }

  sim::VirtualClock clock;
  Scheduler scheduler;
  IoBus bus;
  std::array<InterruptLine, 8> lines;
};

}  // namespace varno::test
