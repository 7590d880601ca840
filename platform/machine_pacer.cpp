#include "platform/machine_pacer.h"

#include <algorithm>
#include <limits>

namespace varno {

MachinePacer::MachinePacer(ClockEndpoint& outside, Scheduler& scheduler, IoBus& bus, Pit8253& timer,
                           PacedMachine& machine)
    : outside_(outside),
      scheduler_(scheduler),
      bus_(bus),
      timer_(timer),
      machine_(machine),
      now_(outside.now()) {}

void MachinePacer::spin() {
  advance(quantum);
  if (++idleStreak_ >= idleThreshold) {
    waitForEvent();
  }
}

void MachinePacer::spinAwaitingKey() {
  spin();
  passUnseenTicks();
}

void MachinePacer::busyLoop(std::uint32_t iterations) {
  const Nanoseconds end = now() + iterations * quantum;
  while (now() < end) {
    const auto due = scheduler_.nextDue();
    outside_.idleUntil(due && *due < end ? *due : end);
    advance(0, Pace::idle);
  }
}

void MachinePacer::waitForEvent() {
  idleStreak_ = 0;
  // With nothing scheduled the machine waits for outside input, or forever.
  const auto due = scheduler_.nextDue();
  outside_.idleUntil(due ? *due : std::numeric_limits<Nanoseconds>::max());
  advance(0, Pace::idle);
}

void MachinePacer::inRepeatedly(std::uint16_t port, std::uint32_t count, Nanoseconds until) {
  std::uint64_t done = 0;
  while (done < count || now() < until) {
    // The reads the loop still makes if nothing interrupts it.
    const Nanoseconds at = now();
    const std::uint64_t wanted = std::max<std::uint64_t>(
        count > done ? count - done : 0, at < until ? (until - at + quantum - 1) / quantum : 0);
    // The first read is made one by one, so that the last boundary says where machine time
    // stands; while it catches up with the outside clock, the catch-up rule paces each read.
    const bool quietRead = done > 0 && !catchingUp_ && bus_.readChangesNothing(port);
    const std::uint64_t quiet = quietRead ? quietBoundaries(wanted) : 0;
    const std::uint64_t passed = quiet > 0 ? outside_.spendIdle(quantum, quiet) : 0;
    if (passed == 0) {
      bus_.read(port);  // one by one where an event falls due or the read takes a byte
      platformCall();
      ++done;
      continue;
    }
    // Where the host overslept past an event by more than the reads' own time (the process
    // was stopped), they are made again one by one: each then meets one event of the gap, and
    // the gap is taken up in the loop, as one by one it would have been, not after it.
    const Nanoseconds readsEnd = at + passed * quantum;
    const Nanoseconds outsideNow = outside_.now();
    const bool stopped =
        outsideNow > readsEnd + passed * quantum && scheduler_.anyDueBetween(readsEnd, outsideNow);
    done += stopped ? 0 : passed;
    // As an idle machine after a wait: outside input may have come meanwhile, and where the
    // host overslept, the events due since run one at a time, each at its own time.
    idleStreak_ = 0;
    advance(0, Pace::idle);
  }
}

void MachinePacer::passUnseenTicks() {
  const auto stop = outside_.stopTime();
  if (!stop || !machine_.timerTicksGoToTheBios()) {
    return;
  }
  const auto other = scheduler_.nextDueExcept(timer_.edgeEvents());
  if (other && *other <= *stop) {
    return;
  }
  // The two kept ticks end the run as one by one would: the stop falls after the same tick.
  timer_.passEdgesBefore(*stop, 2);
}

void MachinePacer::advance(Nanoseconds cost, Pace pace) {
  const Nanoseconds outsideNow = outside_.spendAndNow(cost);
  const Nanoseconds fullSpeed = now_ + std::max(cost, catchUpStep);
  now_ = nextMachineTime(outsideNow, cost, pace);
  catchingUp_ = now_ < outsideNow;
  if (pace == Pace::running && now_ > fullSpeed && catchingUp_) {
    // The program moved to an event of a gap as an idle machine does, and looks at outside
    // input first as that does: what came during the gap arrives before the later events.
    outside_.idleUntil(now_);
  }
  // Events due together each get their interrupts taken before the next: on the real machine
  // time passed between them, and a second received byte would otherwise overrun the first.
  while (scheduler_.runNextDue(now_)) {
    machine_.deliverInterrupts();
  }
  machine_.deliverInterrupts();
}

Nanoseconds MachinePacer::nextMachineTime(Nanoseconds outsideNow, Nanoseconds cost,
                                          Pace pace) const {
  const Nanoseconds outside = std::max(now_, outsideNow);
  const Nanoseconds step = std::min(outside, now_ + std::max(cost, catchUpStep));
  const auto due = scheduler_.nextDue();
  if (!due || *due > outside) {
    return outside;  // nothing falls due on the way
  }
  if (*due <= step) {
    return step;  // as at full speed
  }
  // The outside clock has run ahead past an event. A handler, and code with interrupts off,
  // keeps its own pace, as it would have run through the gap, so it is done before the next
  // event. An idle machine moves on to the next event at once, and so does the program between
  // events with interrupts on: every event's handler runs at the boundary it lands on, and the
  // gap is taken up where it fell, so the program does not meet a peer on the far side of the
  // host late.
  return pace == Pace::idle || machine_.betweenEvents() ? *due : step;
}

std::uint64_t MachinePacer::quietBoundaries(std::uint64_t wanted) const {
  const auto due = scheduler_.nextDue();
  const Nanoseconds at = now();
  if (!due) {
    return wanted;
  }
  // Boundary i ends at `at + i * quantum`; an event due then or earlier runs at its end.
  return *due <= at ? 0 : std::min(wanted, (*due - at - 1) / quantum);
}

}  // namespace varno
