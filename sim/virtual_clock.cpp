#include "sim/virtual_clock.h"

#include <algorithm>

namespace varno::sim {

void VirtualClock::spend(Nanoseconds cost) {
  now_ += cost;
  checkLimit();
}

std::uint64_t VirtualClock::spendIdle(Nanoseconds cost, std::uint64_t count) {
  if (cost == 0 || count == 0) {
    return count;
  }
  if (now_ <= limit_ && (limit_ - now_) / cost >= count) {
    now_ += cost * count;
    return count;
  }
  // The run stops where spending them one by one would have: at the first past the limit.
  now_ += (now_ <= limit_ ? (limit_ - now_) / cost + 1 : 1) * cost;
  throw TimeLimitReached{};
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
