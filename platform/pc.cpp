#include "platform/pc.h"

#include <algorithm>
#include <limits>

namespace varno {

Pc::Pc(ClockEndpoint& clock, StandardHandles& handles, const PcConfig& cfg)
    : pit(bus, machineClock_, scheduler, pic.input(timerIrq), [this] { keyboard.acknowledge(); }),
      keyboard(bus, pic.input(keyboardIrq), [this] { noteActivity(); }),
      video(bus, memory, machineClock_, cfg.adapter),
      bios(*this),
      dos(*this, handles),
      config(cfg),
      clock_(clock),
      now_(clock.now()) {
  for (std::size_t index = 0; index < serialPorts_.size(); ++index) {
    if (const auto& port = config.serialPorts[index]) {
      serialPorts_[index] = std::make_unique<Uart8250>(bus, port->base, pic.input(port->irq),
                                                       scheduler, machineClock_);
    }
  }
  bios.powerOn();
  dos.boot();
}

Uart8250* Pc::serialPort(int number) const {
  if (number < 1 || static_cast<std::size_t>(number) > serialPortCount) {
    return nullptr;
  }
  return serialPorts_[static_cast<std::size_t>(number - 1)].get();
}

std::uint8_t Pc::in(std::uint16_t port) {
  const std::uint8_t value = bus.read(port);
  platformCall();
  return value;
}

void Pc::inRepeatedly(std::uint16_t port, std::uint32_t count, Nanoseconds until) {
  std::uint64_t done = 0;
  while (done < count || now() < until) {
    // The reads the loop still makes if nothing interrupts it.
    const Nanoseconds at = now();
    const std::uint64_t wanted = std::max<std::uint64_t>(
        count > done ? count - done : 0, at < until ? (until - at + quantum - 1) / quantum : 0);
    // The first read is made one by one, so that the last boundary says where machine time
    // stands; while it catches up with the outside clock, the catch-up rule paces each read.
    const bool quietRead = done > 0 && !catchingUp_ && bus.readChangesNothing(port);
    const std::uint64_t quiet = quietRead ? quietBoundaries(wanted) : 0;
    const std::uint64_t passed = quiet > 0 ? clock_.spendIdle(quantum, quiet) : 0;
    if (passed == 0) {
      in(port);  // one by one where an event falls due or the read takes a byte
      ++done;
      continue;
    }
    // Where the host overslept past an event by more than the reads' own time (the process
    // was stopped), they are made again one by one: each then meets one event of the gap, and
    // the gap is taken up in the loop, as one by one it would have been, not after it.
    const Nanoseconds readsEnd = at + passed * quantum;
    const Nanoseconds outside = clock_.now();
    const bool stopped =
        outside > readsEnd + passed * quantum && scheduler.anyDueBetween(readsEnd, outside);
    done += stopped ? 0 : passed;
    // As an idle machine after a wait: outside input may have come meanwhile, and where the
    // host overslept, the events due since run one at a time, each at its own time.
    idleStreak_ = 0;
    advance(0, Pace::idle);
  }
}

void Pc::out(std::uint16_t port, std::uint8_t value) {
  bus.write(port, value);
  platformCall();
}

void Pc::cli() {
  cpu.setInterruptFlag(false);
  advance(quantum);
}

void Pc::sti() {
  cpu.setInterruptFlag(true);
  platformCall();
}

void Pc::interrupt(std::uint8_t number, Registers& registers) {
  callHandler(cpu.vector(number), registers);
}

void Pc::callHandler(FarPtr address, Registers& registers) {
  runHandler(address, registers);
  deliverInterrupts();
}

void Pc::runHandler(FarPtr address, Registers& registers) {
  interruptedFlags_.push_back(cpu.interruptFlag());
  cpu.setInterruptFlag(false);
  try {
    cpu.runCode(address, registers);
  } catch (...) {
    // A handler left by an error unwinds to the interrupted code, whose flags come back too.
    leaveHandler();
    throw;
  }
  leaveHandler();  // IRET pops the flags
}

void Pc::leaveHandler() {
  cpu.setInterruptFlag(interruptedFlags_.back());
  interruptedFlags_.pop_back();
}

void Pc::abandonHandler() {
  if (!interruptedFlags_.empty()) {
    cpu.setInterruptFlag(interruptedFlags_.back());
  }
}

void Pc::platformCall() {
  idleStreak_ = 0;
  advance(quantum);
}

void Pc::spin() {
  advance(quantum);
  if (++idleStreak_ >= idleThreshold) {
    waitForEvent();
  }
}

void Pc::busyLoop(std::uint32_t iterations) {
  const Nanoseconds end = now() + iterations * quantum;
  while (now() < end) {
    const auto due = scheduler.nextDue();
    clock_.idleUntil(due && *due < end ? *due : end);
    advance(0, Pace::idle);
  }
}

void Pc::waitForEvent() {
  idleStreak_ = 0;
  // With nothing scheduled the machine waits for outside input, or forever.
  const auto due = scheduler.nextDue();
  clock_.idleUntil(due ? *due : std::numeric_limits<Nanoseconds>::max());
  advance(0, Pace::idle);
}

void Pc::passUnseenTicks() {
  const auto stop = clock_.stopTime();
  if (!stop || cpu.vector(TimerBios::timerVector) != bios.timer.handler()) {
    return;
  }
  const auto other = scheduler.nextDueExcept(pit.edgeEvents());
  if (other && *other <= *stop) {
    return;
  }
  // The two kept ticks end the run as one by one would: the stop falls after the same tick.
  pit.passEdgesBefore(*stop, 2);
}

void Pc::advance(Nanoseconds cost, Pace pace) {
  const Nanoseconds outside = clock_.spendAndNow(cost);
  const Nanoseconds fullSpeed = now_ + std::max(cost, catchUpStep);
  now_ = nextMachineTime(outside, cost, pace);
  catchingUp_ = now_ < outside;
  if (pace == Pace::running && now_ > fullSpeed && catchingUp_) {
    // The program moved to an event of a gap as an idle machine does, and looks at outside
    // input first as that does: what came during the gap arrives before the later events.
    clock_.idleUntil(now_);
  }
  // Events due together each get their interrupts taken before the next: on the real machine
  // time passed between them, and a second received byte would otherwise overrun the first.
  while (scheduler.runNextDue(now_)) {
    deliverInterrupts();
  }
  deliverInterrupts();
}

Nanoseconds Pc::nextMachineTime(Nanoseconds outsideNow, Nanoseconds cost, Pace pace) const {
  const Nanoseconds outside = std::max(now_, outsideNow);
  const Nanoseconds step = std::min(outside, now_ + std::max(cost, catchUpStep));
  const auto due = scheduler.nextDue();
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
  const bool betweenEvents = cpu.interruptFlag() && interruptedFlags_.empty();
  return pace == Pace::idle || betweenEvents ? *due : step;
}

std::uint64_t Pc::quietBoundaries(std::uint64_t wanted) const {
  const auto due = scheduler.nextDue();
  const Nanoseconds at = now();
  if (!due) {
    return wanted;
  }
  // Boundary i ends at `at + i * quantum`; an event due then or earlier runs at its end.
  return *due <= at ? 0 : std::min(wanted, (*due - at - 1) / quantum);
}

void Pc::deliverInterrupts() {
  // Nesting is bounded by the controller: a level in service blocks itself and those below.
  while (cpu.interruptFlag()) {
    const int irq = pic.acknowledge();
    if (irq < 0) {
      return;
    }
    idleStreak_ = 0;
    Registers registers;
    runHandler(cpu.vector(static_cast<std::uint8_t>(Pic8259::vectorBase + irq)), registers);
  }
}

}  // namespace varno
