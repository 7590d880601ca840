/*
 * Wires the devices to the interrupt controller and the pacer, fits the serial cards, then powers
 * on the BIOS and boots DOS. Port access and sti end in a platform call of the pacer, which comes
 * back through the PacedMachine overrides to deliver interrupts. Software and hardware interrupts
 * both go through runHandler, which stacks the interrupted code's flag so that nested handlers
 * each restore the right one.
 */
#include "platform/pc.h"

namespace varno {

Pc::Pc(ClockEndpoint& clock, StandardHandles& handles, const PcConfig& cfg)
    : pacer_(clock, scheduler, bus, pit, *this),
      pit(bus, pacer_.clock(), scheduler, pic.input(timerIrq), [this] { keyboard.acknowledge(); }),
      keyboard(bus, pic.input(keyboardIrq), [this] { noteActivity(); }),
      video(bus, memory, pacer_.clock(), cfg.adapter),
      bios(*this),
      dos(*this, handles),
      config(cfg) {
  // The cards are in place before powerOn and boot run; an empty row leaves a null pointer, which
  // serialPort hands out as it is.
  for (std::size_t index = 0; index < serialPorts_.size(); ++index) {
    if (const auto& port = config.serialPorts[index]) {
      serialPorts_[index] = std::make_unique<Uart8250>(bus, port->base, pic.input(port->irq),
                                                       scheduler, pacer_.clock());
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
  // Read before the platform call, so a handler that runs there cannot change the value returned.
  const std::uint8_t value = bus.read(port);
  platformCall();
  return value;
}

void Pc::out(std::uint16_t port, std::uint8_t value) {
  bus.write(port, value);
  platformCall();
}

void Pc::cli() {
  // Cleared before the boundary, so deliverInterrupts finds the flag down and leaves a pending
  // interrupt waiting.
  cpu.setInterruptFlag(false);
  pacer_.boundary();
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
  // The caller's flag is back by now, so what was held off while the handler ran is delivered here
  // if that flag allows it.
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
  // Only the flag changes. The entry stays for runHandler to pop when the call unwinds, and
  // betweenEvents stays false until then.
  if (!interruptedFlags_.empty()) {
    cpu.setInterruptFlag(interruptedFlags_.back());
  }
}

bool Pc::betweenEvents() const {
  return cpu.interruptFlag() && interruptedFlags_.empty();
}

bool Pc::timerTicksGoToTheBios() const {
  // False as soon as a program hooks the vector, even if its handler chains to the BIOS.
  return cpu.vector(TimerBios::timerVector) == bios.timer.handler();
}

void Pc::deliverInterrupts() {
  // Nesting is bounded by the controller: a level in service blocks itself and those below.
  while (cpu.interruptFlag()) {
    const int irq = pic.acknowledge();
    if (irq < 0) {
      return;
    }
    pacer_.noteActivity();
    Registers registers;
    runHandler(cpu.vector(static_cast<std::uint8_t>(Pic8259::vectorBase + irq)), registers);
  }
}

}  // namespace varno
