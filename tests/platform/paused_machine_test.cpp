// Held in the BIOS's own pause, the machine passes the timer ticks that nobody sees before the
// run is stopped: the stop comes where taking every tick puts it. A program's own timer handler
// sees them all.

#include <gtest/gtest.h>

#include <functional>

#include "platform/bios/data_area.h"
#include "platform/pc.h"
#include "sim/scripted_handles.h"
#include "sim/scripted_keyboard.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

// The same virtual clock, but with no stop it could tell the machine of: every tick is taken.
class ClockHidingItsStop final : public ClockEndpoint {
 public:
  explicit ClockHidingItsStop(sim::VirtualClock& clock) : clock_(clock) {}
  Nanoseconds now() const override { return clock_.now(); }
  void spend(Nanoseconds cost) override { clock_.spend(cost); }
  void idleUntil(Nanoseconds deadline) override { clock_.idleUntil(deadline); }
  CalendarTime bootTime() const override { return clock_.bootTime(); }

 private:
  sim::VirtualClock& clock_;
};

struct Stop {
  Nanoseconds at = 0;
  std::uint32_t ticksTaken = 0;
};

std::uint32_t tickCount(const Pc& pc) {
  return pc.memory.readWord(bda::tickCount) |
         static_cast<std::uint32_t>(pc.memory.readWord(bda::tickCount + 2)) << 16;
}

// `installs`: what the program puts in place before the pause.
Stop stopOfAPause(ClockEndpoint& clock, const std::function<void(Pc&)>& installs = {}) {
  sim::ScriptedHandles handles(std::nullopt, false);
  Pc pc(clock, handles);
  if (installs) {
    installs(pc);
  }
  sim::ScriptedKeyboard keyboard(pc);
  keyboard.press(1_ms, "Ctrl+NumLock");
  pc.sti();
  try {
    for (;;) {
      pc.waitForEvent();
    }
  } catch (const sim::TimeLimitReached&) {
  }
  return Stop{.at = pc.now(), .ticksTaken = tickCount(pc)};
}

TEST(PausedMachine, StopsWhereTakingEveryTickStops) {
  for (const Nanoseconds limit : {60'000_ms, 60'001_ms, 10'000'000_ms}) {
    SCOPED_TRACE(limit);
    sim::VirtualClock told({}, limit);
    sim::VirtualClock hidden({}, limit);
    ClockHidingItsStop hiding(hidden);
    const Stop passed = stopOfAPause(told);
    const Stop taken = stopOfAPause(hiding);
    EXPECT_EQ(passed.at, taken.at);
    EXPECT_LT(passed.ticksTaken, 10u);
    EXPECT_GT(taken.ticksTaken, limit / 55_ms);
  }
}

TEST(PausedMachine, TakesEveryTickWhereTheProgramHooksTheTimer) {
  constexpr Nanoseconds limit = 60'000_ms;
  sim::VirtualClock clock({}, limit);
  const auto chainingHook = [](Pc& pc) {
    const FarPtr bios = pc.cpu.vector(TimerBios::timerVector);
    pc.cpu.setVector(TimerBios::timerVector, pc.cpu.registerCode(programCodeSegment, "timer hook",
                                                                 [&pc, bios](Registers& registers) {
                                                                   pc.callHandler(bios, registers);
                                                                 }));
  };
  EXPECT_GT(stopOfAPause(clock, chainingHook).ticksTaken, limit / 55_ms);
}

}  // namespace
}  // namespace varno
