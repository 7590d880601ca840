#include "platform/pc.h"

#include <limits>

namespace varno {

Pc::Pc(ClockEndpoint& clock, StandardHandles& handles, const PcConfig& cfg)
    : pit(*this),
      keyboard(*this),
      video(*this, cfg.adapter),
      com1(*this, 0x3F8, 4),
      com2(*this, 0x2F8, 3),
      bios(*this),
      dos(*this, handles),
      config(cfg),
      clock_(clock) {
  attach(Pic8259::commandPort, Pic8259::maskPort, pic);
  pit.attachPorts();
  keyboard.attachPorts();
  video.attachPorts();
  com1.attachPorts();
  com2.attachPorts();
  bios.powerOn();
  dos.boot();
}

void Pc::attach(std::uint16_t first, std::uint16_t last, IoDevice& device) {
  for (std::uint32_t port = first; port <= last && port < ports_.size(); ++port) {
    ports_[port] = &device;
  }
}

std::uint8_t Pc::in(std::uint16_t port) {
  IoDevice* device = port < ports_.size() ? ports_[port] : nullptr;
  const std::uint8_t value = device ? device->readPort(port) : 0xFF;
  platformCall();
  return value;
}

void Pc::out(std::uint16_t port, std::uint8_t value) {
  if (IoDevice* device = port < ports_.size() ? ports_[port] : nullptr) {
    device->writePort(port, value);
  }
  platformCall();
}

std::uint8_t Pc::peek(std::uint16_t port) const {
  const IoDevice* device = port < ports_.size() ? ports_[port] : nullptr;
  return device ? device->peekPort(port) : 0xFF;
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
  const bool interruptsWereOn = cpu.interruptFlag();
  cpu.setInterruptFlag(false);
  cpu.runCode(address, registers);
  cpu.setInterruptFlag(interruptsWereOn);  // IRET pops the flags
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
    advance(0);
  }
}

void Pc::waitForEvent() {
  idleStreak_ = 0;
  // With nothing scheduled the machine waits for outside input, or forever.
  const auto due = scheduler.nextDue();
  clock_.idleUntil(due ? *due : std::numeric_limits<Nanoseconds>::max());
  advance(0);
}

void Pc::advance(Nanoseconds cost) {
  Nanoseconds at = clock_.spendAndNow(cost);
  // Events that fell due together (the host clock after the process was descheduled) each get
  // their interrupts taken before the next: on the real machine time passed between them, and
  // a second received byte would otherwise overrun the first.
  while (scheduler.runNextDue(at)) {
    deliverInterrupts();
    at = clock_.now();
  }
  deliverInterrupts();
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
