#pragma once
// The modelled PC: memory, CPU, the devices on its bus, BIOS and DOS, and its clock.
//
// One thread. Pending interrupts are delivered at every platform call the program makes (port
// access, BIOS or DOS call, vector change) and at every statement boundary; handlers run
// synchronously on the caller's stack. How machine time moves at those boundaries is the
// pacer's (platform/machine_pacer.h); the machine composes the devices and takes their
// interrupts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/hw/interrupt_line.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/keyboard_controller.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/pit8253.h"
#include "platform/hw/uart8250.h"
#include "platform/hw/video.h"
#include "platform/machine_pacer.h"
#include "platform/memory.h"
#include "platform/scheduler.h"
#include "platform/serial_ports.h"

namespace varno {

struct PcConfig {
  VideoAdapter adapter = VideoAdapter::vga;
  std::uint8_t videoMode = 3;  // 80x25 colour text
  std::uint8_t videoRows = 25;
  std::uint8_t dosMajor = 6;
  std::uint8_t dosMinor = 22;
  // COMn's card is serialPorts[n - 1]; none: the machine has no such card.
  std::array<std::optional<SerialPortConfig>, serialPortCount> serialPorts{standardSerialCards()};
};

class Pc final : private PacedMachine {
 public:
  static constexpr Nanoseconds quantum = MachinePacer::quantum;
  static constexpr Nanoseconds catchUpStep = MachinePacer::catchUpStep;
  // The board's wiring of the timer and the keyboard to the controller.
  static constexpr int timerIrq = 0;
  static constexpr int keyboardIrq = 1;

  Pc(ClockEndpoint& clock, StandardHandles& handles, const PcConfig& config = {});
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Port I/O, each a platform call.
  std::uint8_t in(std::uint16_t port);
  void out(std::uint16_t port, std::uint8_t value);
  void inRepeatedly(std::uint16_t port, std::uint32_t count, Nanoseconds until = 0) {
    pacer_.inRepeatedly(port, count, until);
  }
  std::uint8_t peek(std::uint16_t port) const { return bus.peek(port); }

  void cli();
  void sti();

  // A software interrupt through the vector table (INT n), and a far call to a saved handler
  // as an interrupt (PUSHF; CALL FAR), as chaining code does.
  void interrupt(std::uint8_t number, Registers& registers);
  void callHandler(FarPtr address, Registers& registers);
  // The running handler gives the interrupt up and carries on as the interrupted code, with its
  // flags, as a handler does that resets the stack and jumps back instead of returning.
  void abandonHandler();

  // Time, as the pacer moves it (each call as MachinePacer's of the same name).
  Nanoseconds now() const { return pacer_.now(); }
  ClockEndpoint& clock() { return pacer_.clock(); }
  void platformCall() { pacer_.platformCall(); }
  void spin() { pacer_.spin(); }
  void spinAwaitingKey() { pacer_.spinAwaitingKey(); }
  void busyLoop(std::uint32_t iterations) { pacer_.busyLoop(iterations); }
  void waitForEvent() { pacer_.waitForEvent(); }
  void noteActivity() { pacer_.noteActivity(); }

  // The UART of COM`number` (from 1), or none when the machine has no such port.
  Uart8250* serialPort(int number) const;

  Memory memory;
  Cpu cpu{memory};
  Scheduler scheduler;
  IoBus bus;
  Pic8259 pic{bus};

 private:
  // Before the devices, which take its clock.
  MachinePacer pacer_;

 public:
  Pit8253 pit;
  KeyboardController keyboard;
  Video video;
  Bios bios;
  Dos dos;
  const PcConfig config;

 private:
  void deliverInterrupts() override;
  bool betweenEvents() const override;
  bool timerTicksGoToTheBios() const override;
  void runHandler(FarPtr address, Registers& registers);
  void leaveHandler();

  // The interrupt flag of the code each running handler interrupted, innermost last.
  std::vector<bool> interruptedFlags_;
  // Declared last: the serial cards go first, while the controller they raise still stands.
  std::array<std::unique_ptr<Uart8250>, serialPortCount> serialPorts_;
};

}  // namespace varno
