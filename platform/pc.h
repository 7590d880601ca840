#pragma once
// The modelled PC: memory, CPU, the devices on its bus, BIOS and DOS, and its clock.
//
// One thread. Pending interrupts are delivered at every platform call the program makes (port
// access, BIOS or DOS call, vector change) and at every statement boundary; handlers run
// synchronously on the caller's stack. Each such call costs one quantum of machine time, so
// counted loops last a realistic while. When the program only spins (statement boundaries and
// polls that find nothing, no device activity) the machine idles until the next device event:
// a virtual clock jumps to it, the host clock blocks.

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

class Pc {
 public:
  // Machine time of one instruction boundary: a few instructions of the original machine.
  static constexpr Nanoseconds quantum = 250_ns;
  // Spinning boundaries in a row after which the machine counts as idle.
  static constexpr int idleThreshold = 16;
  // The board's wiring of the timer and the keyboard to the controller.
  static constexpr int timerIrq = 0;
  static constexpr int keyboardIrq = 1;

  Pc(ClockEndpoint& clock, StandardHandles& handles, const PcConfig& config = {});
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Port I/O, each a platform call.
  std::uint8_t in(std::uint16_t port);
  void out(std::uint16_t port, std::uint8_t value);
  // IN from `port` at least `count` times and on until machine time reaches `until`, the values
  // dropped (a counted pause that also empties a register). Reads that change nothing pass
  // the way the machine idles, so on the host they last their machine time; under the virtual
  // clock their number and machine time are those of reading one by one.
  void inRepeatedly(std::uint16_t port, std::uint32_t count, Nanoseconds until = 0);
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

  // Time. Machine time follows the outside clock; where that has run ahead of the machine
  // (the host process paused or descheduled) it catches up without bunching device events:
  // an idle machine, and the program between events with interrupts on, move to the next
  // event, so each event's handler runs where it lands and a gap is taken up where it fell;
  // handlers and code with interrupts off move at most `catchUpStep` a boundary, as they would
  // have run through the gap, so each is done before the next event.
  static constexpr Nanoseconds catchUpStep = 1_us;
  Nanoseconds now() const { return now_; }
  // Machine time as a clock, for far ends and devices that schedule by it; the outside clock
  // behind it.
  ClockEndpoint& clock() { return machineClock_; }
  // A platform call that changes or moves something.
  void platformCall();
  // A statement boundary, or a poll that found nothing to do: spinning.
  void spin();
  // Counted idle loop iterations: the machine runs on for `iterations` quanta.
  void busyLoop(std::uint32_t iterations);
  // Idle until the next device event (or outside input on the host).
  void waitForEvent();
  // For a loop that waits for what only a device other than the timer can bring (a pause of
  // the machine or of the program), at each pass. Where nothing but timer ticks comes before
  // the run is stopped, and the tick is the BIOS's own, the ticks change only memory that
  // nobody reads before the wait ends: all but the last two pass at once, so a pause held to a
  // far time limit costs no handler run every 55 ms.
  void passUnseenTicks();
  // Something happened that a spinning program would react to.
  void noteActivity() { idleStreak_ = 0; }

  // The UART of COM`number` (from 1), or none when the machine has no such port.
  Uart8250* serialPort(int number) const;

  Memory memory;
  Cpu cpu{memory};
  Scheduler scheduler;
  IoBus bus;
  Pic8259 pic{bus};
  Pit8253 pit;
  KeyboardController keyboard;
  Video video;
  Bios bios;
  Dos dos;
  const PcConfig config;

 private:
  class MachineClock final : public ClockEndpoint {
   public:
    MachineClock(const Pc& pc, ClockEndpoint& outside) : pc_(pc), outside_(outside) {}
    Nanoseconds now() const override { return pc_.now(); }
    void spend(Nanoseconds cost) override { outside_.spend(cost); }
    void idleUntil(Nanoseconds deadline) override { outside_.idleUntil(deadline); }
    CalendarTime bootTime() const override { return outside_.bootTime(); }

   private:
    const Pc& pc_;
    ClockEndpoint& outside_;
  };
  enum class Pace : std::uint8_t { running, idle };

  void advance(Nanoseconds cost, Pace pace = Pace::running);
  // `outsideNow`: the outside clock's time after the boundary was spent.
  Nanoseconds nextMachineTime(Nanoseconds outsideNow, Nanoseconds cost, Pace pace) const;
  // Boundaries of one quantum each that end before the next device event falls due, at most
  // `wanted`.
  std::uint64_t quietBoundaries(std::uint64_t wanted) const;
  void deliverInterrupts();
  void runHandler(FarPtr address, Registers& registers);
  void leaveHandler();

  ClockEndpoint& clock_;
  MachineClock machineClock_{*this, clock_};
  Nanoseconds now_ = 0;
  int idleStreak_ = 0;
  // The last boundary left machine time behind the outside clock: it is catching up.
  bool catchingUp_ = false;
  // The interrupt flag of the code each running handler interrupted, innermost last.
  std::vector<bool> interruptedFlags_;
  // Declared last: the serial cards go first, while the controller they raise still stands.
  std::array<std::unique_ptr<Uart8250>, serialPortCount> serialPorts_;
};

}  // namespace varno
