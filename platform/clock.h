#pragma once
// The clock endpoint: the modelled PC's sense of time, virtual in the simulation and
// CLOCK_MONOTONIC on Linux.

#include <cstdint>
#include <optional>

namespace varno {

using Nanoseconds = std::uint64_t;

constexpr Nanoseconds operator""_ns(unsigned long long v) {
  return v;
}
constexpr Nanoseconds operator""_us(unsigned long long v) {
  return v * 1000;
}
constexpr Nanoseconds operator""_ms(unsigned long long v) {
  return v * 1000 * 1000;
}

// A local calendar date and time, as DOS and the BIOS clock see it.
struct CalendarTime {
  int year = 1994;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class ClockEndpoint {
 public:
  virtual ~ClockEndpoint() = default;

  // Time since the machine was switched on.
  virtual Nanoseconds now() const = 0;
  // The cost of one instruction boundary of the modelled CPU; a virtual clock advances by it.
  virtual void spend(Nanoseconds cost) = 0;
  // spend() and then now(), for a clock that has to be read: once instead of twice.
  virtual Nanoseconds spendAndNow(Nanoseconds cost) {
    spend(cost);
    return now();
  }
  // `count` boundaries of `cost` each in which nothing can happen but time passing (no device
  // event falls due and no read changes anything): a virtual clock spends at once those that
  // end within its time limit; the host waits them out as an idle machine does and comes back
  // early when outside input arrives. Returns how many have passed; the caller spends the rest
  // one by one.
  virtual std::uint64_t spendIdle(Nanoseconds cost, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      spend(cost);
    }
    return count;
  }
  // The machine has nothing to do before `deadline`: return then, or earlier when outside
  // input has arrived (the host wakes on the terminal and the serial line).
  virtual void idleUntil(Nanoseconds deadline) = 0;
  // The local date and time at the moment the machine was switched on.
  virtual CalendarTime bootTime() const = 0;
  // The machine time at which the run is stopped, where the clock has one: nothing that
  // happens after it is ever seen.
  virtual std::optional<Nanoseconds> stopTime() const { return std::nullopt; }
};

}  // namespace varno
