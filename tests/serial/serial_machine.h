#pragma once
// A modelled PC with the services started, for the serial tests.

#include <cstdint>
#include <functional>

#include "platform/bios/data_area.h"
#include "platform/bios/timer_bios.h"
#include "tests/support/bios_ticks.h"
#include "tests/support/machine.h"
#include "tests/support/trapped_error.h"

namespace varno::testing {

inline Nanoseconds frameTimeAt(std::uint32_t divisor, std::uint32_t bits) {
  return Nanoseconds{bits} * divisor * 1'000'000'000 / 115200;
}

struct SerialMachine : TestMachine {
  explicit SerialMachine(PcConfig config = {}, std::optional<std::uint8_t> picMask = {})
      : TestMachine({.config = config}) {
    if (picMask) {
      pc.pic.writePort(Pic8259::maskPort, *picMask);
    }
    start();
    blocksAtStart = pc.dos.memory.blocksInUse();
  }

  // Memory blocks the serial side holds: those beyond what the start-up reserved.
  std::size_t serialBlocksInUse() const { return pc.dos.memory.blocksInUse() - blocksAtStart; }

  // The run-time error `action` raised (0 when it raised none); the trap catches it.
  std::uint16_t errorFrom(const std::function<void()>& action) {
    return trappedError(services, action).value_or(0);
  }

  std::uint16_t biosWord(int port) const {
    return pc.memory.readWord(bda::comPorts + 2u * static_cast<unsigned>(port - 1));
  }

  std::size_t blocksAtStart = 0;
};

// Stands in for the BIOS timer tick: counts 0040:006C up every tick, with the midnight roll-over,
// while IRQ 0 stays masked so that a real tick handler could not count as well.
class TickStandIn {
 public:
  TickStandIn(Pc& pc, std::uint32_t firstCount = 0) : pc_(pc) {
    pc_.pic.writePort(Pic8259::maskPort, pc_.pic.mask() | 0x01);
    setBiosTicks(pc_.memory, firstCount);
    scheduleNext(pc_.now() + TimerBios::tickPeriod);
  }
  TickStandIn(const TickStandIn&) = delete;
  TickStandIn& operator=(const TickStandIn&) = delete;

 private:
  void tick() {
    std::uint32_t count = biosTicks(pc_.memory) + 1;
    if (count >= TimerBios::ticksPerDay) {
      count = 0;
      pc_.memory.writeByte(bda::midnightFlag, 1);
    }
    setBiosTicks(pc_.memory, count);
    scheduleNext(nextAt_ + TimerBios::tickPeriod);
  }
  void scheduleNext(Nanoseconds at) {
    nextAt_ = at;
    next_.schedule(at, [this] { tick(); });
  }

  Pc& pc_;
  Nanoseconds nextAt_ = 0;
  Timer next_{pc_.scheduler};
};

}  // namespace varno::testing
