/*
 * Follows the timer event from seconds to a routine call. armTimer sets the interval and routine,
 * enableTimer starts the count, the INT 1Ch hook counts ticks and marks an expiry, and pollEvents
 * queues it and enters the routine unless the error trap is active or the routine is still held.
 * The tests steer this with pollFor, which polls as time passes, and runWithoutPolling, which lets
 * ticks go by unseen. The shared state they inspect is services.events and the error trap flag.
 */
#include "services/events/timer_event.h"

#include <gtest/gtest.h>

#include "platform/bios/timer_bios.h"
#include "services/runtime/control.h"
#include "tests/events/event_machine.h"
#include "tests/support/bios_ticks.h"

namespace varno {
namespace {

using testing::biosTicks;
using testing::EventMachine;

TEST(SecondsToTicks, ApproximatesEighteenPointTwoTicksASecond) {
  struct Case {
    std::int32_t seconds;
    std::uint32_t ticks;
  };
  // The factor is 18 + 1/5, rounded to the nearest tick. One day gives 1572480 = 23 * 65536 +
  // 65152, so the count needs more than 16 bits.
  const Case cases[] = {
      {1, 18},    // 18 + 1/5 taken down
      {3, 55},    // 54 + 3/5 taken up
      {5, 91},    // 90 + 1
      {10, 182},  // 180 + 2
      {86400, 1572480},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secondsToTicks(c.seconds), c.ticks) << c.seconds << " s";
  }
}

// The tick handler counts the low half down to 0 before it touches the high half: an interval
// whose low half is 0 would run 65536 ticks too long.
TEST(SecondsToTicks, NoValidIntervalHasALowHalfOfZero) {
  // Neighbouring seconds lie 18 or 19 ticks apart, so a multiple of 65536 could be hit: 3600 s
  // gives 65520 and 3601 s gives 65538, just stepping over 65536. Hence the whole range is tried;
  // a change to the rounding can break this.
  for (std::int32_t seconds = shortestTimerSeconds; seconds <= longestTimerSeconds; ++seconds) {
    ASSERT_NE(secondsToTicks(seconds) & 0xFFFF, 0u) << seconds << " s";
  }
}

struct TimerFixture : ::testing::Test {
  EventMachine machine;
  Services& services = machine.services;
  int firstEntries = 0;
  int secondEntries = 0;
  Routine first = [this] { ++firstEntries; };
  Routine second = [this] { ++secondEntries; };
  const TimerState& timer() const { return services.events.timer; }
  const EventSource& source() const { return services.events.timerSource; }
};

TEST_F(TimerFixture, ArmingAcceptsOneSecondToOneDayAndRefusesTheRestUnchanged) {
  // With a trap set, a refused call leaves by throwing Transfer, which the test can catch.
  setErrorTrap(services, [] {});
  armTimer(services, 86400, first);
  EXPECT_EQ(timer().intervalTicks, 1572480u);
  armTimer(services, 5, first);
  enableTimer(services);
  // Five seconds are 91 ticks; after ten of them the remaining count differs from the interval, so
  // a refused call that reloaded the count would be noticed.
  machine.pollFor(10 * TimerBios::tickPeriod);
  const TimerState before = timer();

  for (const std::int32_t seconds : {0, -1, 86401, -86400, 0x20000}) {
    // Cleared before each attempt so that the refusal meets a trap that is free to take it.
    services.errors.errorTrapActive = false;
    EXPECT_THROW(armTimer(services, seconds, second), Transfer) << seconds << " s";
    EXPECT_EQ(services.errors.number, runError::illegalFunctionCall);
    EXPECT_EQ(timer().intervalTicks, before.intervalTicks);
    EXPECT_EQ(timer().remainingTicks(), before.remainingTicks());
    EXPECT_TRUE(timer().counting);
    EXPECT_TRUE(source().enabled);
  }
  services.errors.errorTrapActive = false;
  // Calling the stored routine directly shows which one is armed without waiting for an expiry.
  source().routine();
  EXPECT_EQ(firstEntries, 1) << "the routine armed before is still named";
  EXPECT_EQ(secondEntries, 0);
}

TEST_F(TimerFixture, RefusedArmingDoesNotInstallTheTickHook) {
  setErrorTrap(services, [] {});
  const FarPtr userTick = services.pc.cpu.vector(0x1C);
  // The range check has to come before the hook is installed, or a refused call would leave INT
  // 1Ch changed.
  EXPECT_THROW(armTimer(services, 0, first), Transfer);
  EXPECT_FALSE(timer().tickHookInstalled);
  EXPECT_EQ(services.pc.cpu.vector(0x1C), userTick);
}

// The routine becomes due on the T-th tick after counting starts, wherever between two ticks
// the timer was switched on.
TEST(TimerEvent, RoutineRunsOnTheTickThatEndsTheInterval) {
  struct Case {
    std::int32_t seconds;
    std::uint32_t ticks;
    Nanoseconds offsetIntoTick;
  };
  // Starting 40 ms into a tick, the first tick arrives after about 15 ms, so the same 18 ticks
  // take less time than from a tick boundary.
  for (const Case c : {Case{10, 182, 0}, Case{1, 18, 0}, Case{1, 18, 40_ms}}) {
    EventMachine m;
    std::uint32_t ticksAtEntry = 0;
    Nanoseconds timeAtEntry = 0;
    m.pollFor(c.offsetIntoTick);
    armTimer(m.services, c.seconds, [&] {
      ticksAtEntry = biosTicks(m.pc.memory);
      timeAtEntry = m.pc.now();
    });
    enableTimer(m.services);
    const std::uint32_t ticksAtStart = biosTicks(m.pc.memory);
    const Nanoseconds timeAtStart = m.pc.now();
    // A nonzero entry time doubles as the sign that the routine has run.
    while (timeAtEntry == 0) {
      pollEvents(m.services);
    }
    EXPECT_EQ(ticksAtEntry - ticksAtStart, c.ticks) << c.seconds << " s";
    const Nanoseconds elapsed = timeAtEntry - timeAtStart;
    // The first tick may come at once, so T ticks last more than T - 1 periods: for 18 ticks, over
    // 933.7 ms and at most 988.7 ms plus 1 ms for the poll.
    EXPECT_GT(elapsed, (c.ticks - 1) * TimerBios::tickPeriod) << c.seconds << " s";
    EXPECT_LE(elapsed, c.ticks * TimerBios::tickPeriod + 1_ms) << c.seconds << " s";
  }
}

TEST_F(TimerFixture, ArmingWhileOnRestartsTheCountAndEnablingThenChangesNothing) {
  std::uint32_t ticksAtEntry = 0;
  armTimer(services, 10, first);
  enableTimer(services);
  machine.pollFor(100 * TimerBios::tickPeriod);
  armTimer(services, 10, [&] {
    ++secondEntries;
    ticksAtEntry = biosTicks(machine.pc.memory);
  });
  const std::uint32_t ticksAtRearm = biosTicks(machine.pc.memory);
  EXPECT_EQ(timer().remainingTicks(), 182u);
  machine.pollFor(3 * TimerBios::tickPeriod);
  const std::uint32_t remaining = timer().remainingTicks();
  // Reloading the count here would put the expiry three ticks late, at 185 instead of 182.
  enableTimer(services);
  EXPECT_EQ(timer().remainingTicks(), remaining);

  // 203 ticks after the rearming, the 182-tick interval has ended once and the next, due at 364,
  // has not.
  machine.pollFor(200 * TimerBios::tickPeriod);
  EXPECT_EQ(firstEntries, 0);
  EXPECT_EQ(secondEntries, 1);
  EXPECT_EQ(ticksAtEntry - ticksAtRearm, 182u);
}

TEST_F(TimerFixture, ExpiryNotYetPolledSurvivesArmingAndReachesTheNewRoutine) {
  armTimer(services, 1, first);
  enableTimer(services);
  // 19 ticks cover the 18-tick interval, but with no poll the expiry stays a flag set by the tick
  // hook and is not yet queued.
  machine.runWithoutPolling(19 * TimerBios::tickPeriod);
  ASSERT_TRUE(timer().expired);
  armTimer(services, 10, second);
  // The routine is looked up at delivery, so the expiry counted for `first` goes to `second`.
  pollEvents(services);
  EXPECT_EQ(firstEntries, 0);
  EXPECT_EQ(secondEntries, 1);
}

TEST_F(TimerFixture, SeveralExpiriesBetweenTwoPollsGiveOneDelivery) {
  armTimer(services, 1, first);
  enableTimer(services);
  // The extra half tick puts the third expiry, at tick 54, clearly inside the wait. Expiries set a
  // flag and are not counted, so the three merge into one.
  machine.runWithoutPolling(3 * 18 * TimerBios::tickPeriod +
                            TimerBios::tickPeriod / 2);  // three intervals
  for (int i = 0; i < 5; ++i) {
    pollEvents(services);
  }
  EXPECT_EQ(firstEntries, 1);
}

TEST_F(TimerFixture, NothingIsEnteredWhileTheErrorTrapIsActiveButTheQueueIsKept) {
  services.errors.errorTrapActive = true;
  armTimer(services, 1, first);
  enableTimer(services);
  // 40 ticks hold two expiries, at 18 and 36, yet the queue has one entry: an occurrence already
  // queued is not added again.
  machine.pollFor(40 * TimerBios::tickPeriod);
  EXPECT_EQ(firstEntries, 0);
  EXPECT_TRUE(source().occurred);
  EXPECT_EQ(services.events.dueQueue.size(), 1u);

  services.errors.errorTrapActive = false;
  pollEvents(services);
  EXPECT_EQ(firstEntries, 1);
}

TEST_F(TimerFixture, DisablingStopsTheCountAndDropsAQueuedOccurrence) {
  services.errors.errorTrapActive = true;  // keeps the occurrence queued
  armTimer(services, 1, first);
  enableTimer(services);
  machine.pollFor(20 * TimerBios::tickPeriod);
  ASSERT_EQ(services.events.dueQueue.size(), 1u);
  disableTimer(services);
  services.errors.errorTrapActive = false;
  // Long enough for two more expiries, so a count that had kept running would show up as an entry.
  machine.pollFor(40 * TimerBios::tickPeriod);
  EXPECT_EQ(firstEntries, 0);
  EXPECT_TRUE(services.events.dueQueue.empty());
  EXPECT_FALSE(timer().counting);
}

// A routine that returns: the poll clears `held`, and an expiry recorded meanwhile is
// delivered at a later poll, never inside the routine.
TEST_F(TimerFixture, RoutineThatReturnsIsQueuedAgainForAnExpiryWhileItRan) {
  int nestedEntries = 0;
  armTimer(services, 1, [&] {
    ++firstEntries;
    if (firstEntries == 1) {
      // 20 ticks outlast the 18-tick interval, so another expiry falls while the routine is held.
      // The test on firstEntries keeps the second entry from waiting as well.
      machine.pollFor(20 * TimerBios::tickPeriod);
      nestedEntries = firstEntries - 1;
    }
  });
  enableTimer(services);
  while (firstEntries == 0) {
    pollEvents(services);
  }
  EXPECT_EQ(nestedEntries, 0);
  EXPECT_FALSE(source().held);
  // The expiry from inside the routine is already queued when the first poll returns; the next
  // poll delivers it.
  EXPECT_EQ(services.events.dueQueue.size(), 1u);
  pollEvents(services);
  EXPECT_EQ(firstEntries, 2);
}

// Each level switches the timer back on inside its routine, so the next expiry enters the
// routine again one level deeper, until the stack is gone.
TEST(TimerEvent, RoutinesNestedTooDeepEndTheRunOutOfStackSpace) {
  // Redirected output lets the test read the error message back from the handles.
  EventMachine machine({.outputRedirected = true});
  Services& services = machine.services;
  int entries = 0;
  const Routine deeper = [&] {
    ++entries;
    // Switching the timer on inside the routine lifts the hold, and the 40-tick wait then outlasts
    // the interval, so the next level is entered from within this pollFor.
    enableTimer(services);
    machine.pollFor(40 * TimerBios::tickPeriod);
  };
  armTimer(services, 1, deeper);
  enableTimer(services);
  try {
    // 600 s is just an upper limit; the nesting has to end the run long before.
    machine.pollFor(600ull * 1000 * 1000 * 1000);
    FAIL() << "the run went on";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(services.errors.number, runError::outOfStackSpace);
  // The depth is checked before entry: the call that would go beyond the limit raises the error
  // and never reaches the routine. Unwinding then brings routineDepth back to 0.
  EXPECT_EQ(entries, maxRoutineDepth);
  EXPECT_EQ(services.events.routineDepth, 0);
  EXPECT_NE(machine.handles.output().find("Out of stack space"), std::string::npos);
}

TEST_F(TimerFixture, TickHookChainsToTheHandlerFoundAndIsRemovedAtTheEnd) {
  Pc& pc = services.pc;
  int chained = 0;
  const FarPtr counter =
      pc.cpu.registerCode(programCodeSegment, "tick counter", [&](Registers&) { ++chained; });
  // Installed before arming, so this is the handler the tick hook finds, chains to and must put
  // back, not the one from startup.
  pc.cpu.setVector(0x1C, counter);
  armTimer(services, 10, first);
  EXPECT_NE(pc.cpu.vector(0x1C), counter);
  machine.pollFor(5 * TimerBios::tickPeriod);
  EXPECT_GE(chained, 5);
  EXPECT_FALSE(pc.pic.mask() & 0x01) << "IRQ 0 unmasked again";
  restoreEventVectors(services);
  EXPECT_EQ(pc.cpu.vector(0x1C), counter);
}

}  // namespace
}  // namespace varno
