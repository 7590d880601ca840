#pragma once
// Machine time: how the modelled PC's time moves on with the outside clock, boundary by
// boundary. Each platform call and statement boundary costs one quantum, so counted loops last
// a realistic while. When the program only spins (statement boundaries and polls that find
// nothing, no device activity) the machine idles until the next device event: a virtual clock
// jumps to it, the host clock blocks. Device events run as machine time reaches them, and the
// machine takes its interrupts after each.

#include <cstdint>

#include "platform/clock.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/pit8253.h"
#include "platform/scheduler.h"

namespace varno {

// What the pacer needs of the machine it moves on.
class PacedMachine {
 public:
  virtual ~PacedMachine() = default;
  // Runs the handlers of the interrupts pending now.
  virtual void deliverInterrupts() = 0;
  // The program runs with interrupts on, in no handler: between events.
  virtual bool betweenEvents() const = 0;
  // The timer's interrupt goes to the BIOS's own handler, which only counts the ticks in
  // memory.
  virtual bool timerTicksGoToTheBios() const = 0;
};

class MachinePacer {
 public:
  // Machine time of one instruction boundary: a few instructions of the original machine.
  static constexpr Nanoseconds quantum = 250_ns;
  // Spinning boundaries in a row after which the machine counts as idle.
  static constexpr int idleThreshold = 16;
  // Machine time follows the outside clock; where that has run ahead of the machine (the host
  // process paused or descheduled) it catches up without bunching device events: an idle
  // machine, and the program between events with interrupts on, move to the next event, so
  // each event's handler runs where it lands and a gap is taken up where it fell; handlers and
  // code with interrupts off move at most `catchUpStep` a boundary, as they would have run
  // through the gap, so each is done before the next event.
  static constexpr Nanoseconds catchUpStep = 1_us;

  // `timer` is the machine's 8253, whose ticks a waiting program may let pass unseen.
  MachinePacer(ClockEndpoint& outside, Scheduler& scheduler, IoBus& bus, Pit8253& timer,
               PacedMachine& machine);
  MachinePacer(const MachinePacer&) = delete;
  MachinePacer& operator=(const MachinePacer&) = delete;

  Nanoseconds now() const { return now_; }
  // Machine time as a clock, for far ends and devices that schedule by it; the outside clock
  // behind it.
  ClockEndpoint& clock() { return machineClock_; }

  // A platform call that changes or moves something.
  void platformCall() {
    idleStreak_ = 0;
    advance(quantum);
  }
  // One boundary that is no activity (CLI): a spinning program runs on toward idling.
  void boundary() { advance(quantum); }
  // A statement boundary, or a poll that found nothing to do: spinning.
  void spin();
  // A pass of a loop that waits for a key (a pause of the machine or of the program): a spin,
  // after which, where nothing but timer ticks comes before the run is stopped and the ticks
  // go to the BIOS, they change only memory that nobody reads before the wait ends: all but
  // the last two pass at once, so a pause held to a far time limit costs no handler run every
  // 55 ms.
  void spinAwaitingKey();
  // Counted idle loop iterations: the machine runs on for `iterations` quanta.
  void busyLoop(std::uint32_t iterations);
  // Idle until the next device event (or outside input on the host).
  void waitForEvent();
  // IN from `port` at least `count` times and on until machine time reaches `until`, the
  // values dropped (a counted pause that also empties a register). Reads that change nothing
  // pass the way the machine idles, so on the host they last their machine time; under the
  // virtual clock their number and machine time are those of reading one by one.
  void inRepeatedly(std::uint16_t port, std::uint32_t count, Nanoseconds until = 0);
  // Something happened that a spinning program would react to.
  void noteActivity() { idleStreak_ = 0; }

 private:
  class MachineClock final : public ClockEndpoint {
   public:
    MachineClock(const MachinePacer& pacer, ClockEndpoint& outside)
        : pacer_(pacer), outside_(outside) {}
    Nanoseconds now() const override { return pacer_.now(); }
    void spend(Nanoseconds cost) override { outside_.spend(cost); }
    void idleUntil(Nanoseconds deadline) override { outside_.idleUntil(deadline); }
    CalendarTime bootTime() const override { return outside_.bootTime(); }

   private:
    const MachinePacer& pacer_;
    ClockEndpoint& outside_;
  };
  enum class Pace : std::uint8_t { running, idle };

  void advance(Nanoseconds cost, Pace pace = Pace::running);
  // `outsideNow`: the outside clock's time after the boundary was spent.
  Nanoseconds nextMachineTime(Nanoseconds outsideNow, Nanoseconds cost, Pace pace) const;
  // Boundaries of one quantum each that end before the next device event falls due, at most
  // `wanted`.
  std::uint64_t quietBoundaries(std::uint64_t wanted) const;
  void passUnseenTicks();

  ClockEndpoint& outside_;
  Scheduler& scheduler_;
  IoBus& bus_;
  Pit8253& timer_;
  PacedMachine& machine_;
  MachineClock machineClock_{*this, outside_};
  Nanoseconds now_;
  int idleStreak_ = 0;
  // The last boundary left machine time behind the outside clock: it is catching up.
  bool catchingUp_ = false;
};

}  // namespace varno
