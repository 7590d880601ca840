/*
 * Turns clock ticks into occurrences of the timer source. The tick handler counts down at
 * interrupt level and leaves only flags; `timerCheck`, run from the statement poll, turns an
 * expiry into an occurrence, which the poll can then deliver. Arming sets the interval and routine
 * but does not start the count; enabling does. The countdown is shared with the handler, so the
 * main flow reloads it with interrupts off.
 */
#include "services/events/timer_event.h"

#include "platform/bios/timer_bios.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::uint8_t timerIrqMask = 0x01;

void loadCountdown(TimerState& timer, std::uint32_t ticks) {
  timer.remainingLow = static_cast<std::uint16_t>(ticks & 0xFFFF);
  timer.remainingHigh = static_cast<std::uint16_t>(ticks >> 16);
}

// Interrupt level: count down, chain in every case.
void tickHandler(Services& services, Registers& registers) {
  EventState& events = services.events;
  TimerState& timer = events.timer;
  if (timer.counting) {
    --timer.remainingLow;
    // For 65538 ticks the halves are high 1, low 2: two ticks bring low to 0 and high to 0, then
    // low wraps and 65536 more ticks expire it.
    if (timer.remainingLow == 0) {
      if (timer.remainingHigh == 0) {
        loadCountdown(timer, timer.intervalTicks);  // periodic: the next interval starts now
        timer.expired = true;
        setDeferredWork(events);
      } else {
        --timer.remainingHigh;
      }
    }
  }
  services.pc.callHandler(timer.previousTickHandler, registers);
}

// Reads the mask first so that the other interrupt lines keep their state.
void setTimerIrqMasked(Pc& pc, bool masked) {
  const std::uint8_t mask = pc.in(Pic8259::maskPort);
  pc.out(Pic8259::maskPort, masked ? static_cast<std::uint8_t>(mask | timerIrqMask)
                                   : static_cast<std::uint8_t>(mask & ~timerIrqMask));
}

// The countdown is two words that the tick handler also writes: changed with interrupts off.
void setCountdown(Services& services, std::uint32_t ticks) {
  const bool interruptsWereOn = disableInterrupts(services.pc);
  loadCountdown(services.events.timer, ticks);
  restoreInterrupts(services.pc, interruptsWereOn);
}

}  // namespace

std::uint32_t secondsToTicks(std::int32_t seconds) {
  const auto n = static_cast<std::uint32_t>(seconds);
  // 3 seconds give 54 + 0 + 1 = 55 ticks, 7 give 126 + 1 + 0 = 127; the longest interval gives
  // 1572480, far inside 32 bits.
  return 18 * n + n / 5 + (n % 5 >= 3 ? 1 : 0);
}

void installTickHook(Services& services) {
  EventState& events = services.events;
  TimerState& timer = events.timer;
  if (timer.tickHookInstalled) {
    return;
  }
  Pc& pc = services.pc;
  if (!events.tickHookCode) {
    events.tickHookCode = pc.cpu.registerCode(
        programCodeSegment, "timer tick hook",
        [&services](Registers& registers) { tickHandler(services, registers); });
  }
  // No tick may arrive while the vector is half written.
  setTimerIrqMasked(pc, true);
  const bool interruptsWereOn = disableInterrupts(pc);
  // The old vector must be read before it is replaced, since the handler chains to it on every
  // tick.
  timer.previousTickHandler = pc.dos.getVector(TimerBios::userTickVector);
  pc.dos.setVector(TimerBios::userTickVector, events.tickHookCode);
  timer.tickHookInstalled = true;
  setTimerIrqMasked(pc, false);
  restoreInterrupts(pc, interruptsWereOn);
}

void removeTickHook(Services& services) {
  TimerState& timer = services.events.timer;
  if (!timer.tickHookInstalled) {
    return;
  }
  services.pc.dos.setVector(TimerBios::userTickVector, timer.previousTickHandler);
  timer.tickHookInstalled = false;
}

void armTimer(Services& services, std::int32_t seconds, Routine routine) {
  // Checked first, so a refused interval leaves hook, countdown and routine as they were.
  if (seconds < shortestTimerSeconds || seconds > longestTimerSeconds) {
    raiseError(services, runError::illegalFunctionCall);
  }
  installTickHook(services);
  const std::uint32_t ticks = secondsToTicks(seconds);
  setCountdown(services, ticks);
  services.events.timer.intervalTicks = ticks;
  services.events.timerSource.routine = std::move(routine);
}

void enableTimer(Services& services) {
  installTickHook(services);
  EventState& events = services.events;
  EventSource& source = events.timerSource;
  // Only a timer that was off starts a full interval. Enabling it again, even from inside its own
  // routine, leaves the running countdown alone.
  if (!source.enabled && !source.held) {
    setCountdown(services, events.timer.intervalTicks);
    events.timer.counting = true;
  }
  const bool changed = !source.enabled || source.held;
  source.enabled = true;
  source.held = false;
  // An occurrence recorded while the routine held the source becomes deliverable once the hold is
  // lifted.
  if (changed && source.occurred && source.routine) {
    queueSource(events, source);
  }
}

void disableTimer(Services& services) {
  EventState& events = services.events;
  // Counting stops before `expired` is cleared, so a tick in between cannot set it again.
  events.timer.counting = false;
  events.timer.expired = false;
  EventSource& source = events.timerSource;
  source.enabled = false;
  source.held = false;
  source.occurred = false;
  events.dueQueue.remove(&source);
}

void timerCheck(Services& services) {
  EventState& events = services.events;
  TimerState& timer = events.timer;
  if (!timer.counting || !timer.expired) {
    return;
  }
  timer.expired = false;
  recordOccurrence(events, events.timerSource);
}

}  // namespace varno
