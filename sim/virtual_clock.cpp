#include "sim/virtual_clock.h"

#include <algorithm>

namespace varno::sim {

void VirtualClock::spend(Nanoseconds cost) {
  now_ += cost;
  checkLimit();
}

std::uint64_t VirtualClock::spendIdle(Nanoseconds cost, std::uint64_t count) {
  if (cost == 0 || now_ > limit_) {
    return cost == 0 ? count : 0;
  }
  // Those that pass the limit are left to be spent one by one, which stops the run where it
  // would have stopped.
  const std::uint64_t fitting = std::min<std::uint64_t>(count, (limit_ - now_) / cost);
  now_ += cost * fitting;
  return fitting;
}

void VirtualClock::idleUntil(Nanoseconds deadline) {
  now_ = std::max(now_, deadline);
  if (now_ > limit_) {
    now_ = limit_;
    throw TimeLimitReached{};
  }
}

void VirtualClock::checkLimit() const {
  if (now_ > limit_) {
    throw TimeLimitReached{};
  }
}

}  // namespace varno::sim
