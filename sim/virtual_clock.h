#pragma once
// Virtual machine time: advances only by what the machine spends and by idle jumps, so a run
// is deterministic and a 10-second wait costs microseconds.

#include "platform/clock.h"

namespace varno::sim {

// Thrown when a run passes its time limit.
struct TimeLimitReached {};

class VirtualClock final : public ClockEndpoint {
 public:
  // Without a limit of its own a run still stops after an hour of machine time, so that a run
  // that waits for input which never comes ends.
  static constexpr Nanoseconds defaultLimit = 3600ull * 1000 * 1000 * 1000;

  explicit VirtualClock(CalendarTime boot = {}, Nanoseconds limit = defaultLimit)
      : boot_(boot), limit_(limit) {}

  Nanoseconds now() const override { return now_; }
  void spend(Nanoseconds cost) override;
  Nanoseconds spendAndNow(Nanoseconds cost) override {
    spend(cost);
    return now_;
  }
  std::uint64_t spendIdle(Nanoseconds cost, std::uint64_t count) override;
  void idleUntil(Nanoseconds deadline) override;
  CalendarTime bootTime() const override { return boot_; }
  std::optional<Nanoseconds> stopTime() const override { return limit_; }

 private:
  void checkLimit() const;

  CalendarTime boot_;
  Nanoseconds limit_;
  Nanoseconds now_ = 0;
};

}  // namespace varno::sim
