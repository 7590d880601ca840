#pragma once
// Virtual machine time: advances only by what the machine spends and by idle jumps, so a run
// is deterministic and a 10-second wait costs microseconds.

#include <optional>

#include "platform/clock.h"

namespace varno::sim {

// Thrown when a run passes its time limit.
struct TimeLimitReached {};

class VirtualClock final : public ClockEndpoint {
 public:
  explicit VirtualClock(CalendarTime boot = {}, std::optional<Nanoseconds> limit = std::nullopt)
      : boot_(boot), limit_(limit) {}

  Nanoseconds now() const override { return now_; }
  void spend(Nanoseconds cost) override;
  void idleUntil(Nanoseconds deadline) override;
  CalendarTime bootTime() const override { return boot_; }

 private:
  void checkLimit() const;

  CalendarTime boot_;
  std::optional<Nanoseconds> limit_;
  Nanoseconds now_ = 0;
};

}  // namespace varno::sim
