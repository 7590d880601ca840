#pragma once
// The BIOS INT 08h timer handler, INT 1Ch user tick and INT 1Ah time of day.
//
// INT 08h counts the ticks since midnight in the dword at 0040:006C; after 1800B0h ticks (24
// hours) the count starts again at 0 and the midnight flag at 0040:0070 is set. Every tick
// calls INT 1Ch through its vector, then ends the interrupt at the controller.

#include <cstdint>

#include "platform/hw/pit8253.h"
#include "platform/memory.h"

namespace varno {

class Pc;
struct Registers;

// INT 1Ah function 00h: the tick count and whether midnight passed since the last reading.
struct TimeOfDay {
  std::uint32_t ticks = 0;
  bool midnightPassed = false;
};

class TimerBios {
 public:
  static constexpr std::uint32_t ticksPerDay = 0x1800B0;
  // Channel 0 at the divisor of 0 it is loaded with: about 54.9 ms.
  static constexpr Nanoseconds tickPeriod = Pit8253::timeOfClock(Pit8253::fullCount);
  static constexpr std::uint8_t timerVector = 0x08;
  static constexpr std::uint8_t userTickVector = 0x1C;

  explicit TimerBios(Pc& pc) : pc_(pc) {}
  // Vectors, data area and hardware set up as the BIOS leaves them after power-on.
  void powerOn();

  // INT 1Ah function 00h; reading clears the midnight flag.
  TimeOfDay readTimeOfDay();
  // The BIOS's own INT 08h handler.
  FarPtr handler() const { return timerHandler_; }

 private:
  void tick(Registers& registers);

  Pc& pc_;
  FarPtr timerHandler_ = 0;
};

}  // namespace varno
