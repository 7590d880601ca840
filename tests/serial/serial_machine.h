#pragma once
// A modelled PC with the services started, for the serial tests.

#include <cstdint>
#include <functional>

#include "platform/bios/data_area.h"
#include "platform/pc.h"
#include "services/runtime/startup.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"
#include "tests/support/trapped_error.h"

namespace varno::testing {

// One BIOS clock tick: 65536 periods of the 1.193182 MHz timer input.
inline constexpr Nanoseconds tickPeriod = 54'925'494;
inline constexpr std::uint32_t ticksPerDay = 1'573'040;

inline Nanoseconds frameTimeAt(std::uint32_t divisor, std::uint32_t bits) {
  return Nanoseconds{bits} * divisor * 1'000'000'000 / 115200;
}

struct SerialMachine {
  explicit SerialMachine(PcConfig config = {}, std::optional<std::uint8_t> picMask = {})
      : pc(clock, handles, config) {
    if (picMask) {
      pc.pic.writePort(Pic8259::maskPort, *picMask);
    }
    startServices(services);
    blocksAtStart = pc.dos.memory.blocksInUse();
  }

  // Memory blocks the serial side holds: those beyond what the start-up reserved.
  std::size_t serialBlocksInUse() const { return pc.dos.memory.blocksInUse() - blocksAtStart; }

  // Machine time runs on by `duration`, events and interrupts included.
  void runFor(Nanoseconds duration) {
    pc.busyLoop(static_cast<std::uint32_t>(duration / Pc::quantum));
  }

  // The run-time error `action` raised (0 when it raised none); the trap catches it.
  std::uint16_t errorFrom(const std::function<void()>& action) {
    return trappedError(services, action).value_or(0);
  }

  std::uint16_t biosWord(int port) const {
    return pc.memory.readWord(bda::comPorts + 2u * static_cast<unsigned>(port - 1));
  }

  sim::VirtualClock clock;
  sim::ScriptedHandles handles{std::nullopt, false};
  Pc pc;
  Services services{pc};
  std::size_t blocksAtStart = 0;
};

// Stands in for the BIOS timer tick: counts 0040:006C up every tick, with the midnight roll-over,
// while IRQ 0 stays masked so that a real tick handler could not count as well.
class TickStandIn {
 public:
  TickStandIn(Pc& pc, std::uint32_t firstCount = 0) : pc_(pc) {
    pc_.pic.writePort(Pic8259::maskPort, pc_.pic.mask() | 0x01);
    write(firstCount);
    scheduleNext(pc_.now() + tickPeriod);
  }
  TickStandIn(const TickStandIn&) = delete;
  TickStandIn& operator=(const TickStandIn&) = delete;

 private:
  void write(std::uint32_t count) {
    pc_.memory.writeWord(bda::tickCount, static_cast<std::uint16_t>(count & 0xFFFF));
    pc_.memory.writeWord(bda::tickCount + 2, static_cast<std::uint16_t>(count >> 16));
  }
  std::uint32_t read() const {
    return pc_.memory.readWord(bda::tickCount) |
           (static_cast<std::uint32_t>(pc_.memory.readWord(bda::tickCount + 2)) << 16);
  }
  void tick() {
    std::uint32_t count = read() + 1;
    if (count >= ticksPerDay) {
      count = 0;
      pc_.memory.writeByte(bda::midnightFlag, 1);
    }
    write(count);
    scheduleNext(nextAt_ + tickPeriod);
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
