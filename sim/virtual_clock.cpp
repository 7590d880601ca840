#include "sim/virtual_clock.h"

#include <algorithm>

namespace varno::sim {

void VirtualClock::spend(Nanoseconds cost) {
  now_ += cost;
  checkLimit();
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
