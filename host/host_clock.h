#pragma once
// The host clock: CLOCK_MONOTONIC time, and idle waits that block in poll() on the watched file
// descriptors (the terminal, the serial line) until the next device event is due.

#include <functional>
#include <vector>

#include "platform/clock.h"

namespace varno::host {

class HostClock final : public ClockEndpoint {
 public:
  using Ready = std::function<void()>;

  HostClock();
  Nanoseconds now() const override;
  void spend(Nanoseconds cost) override;
  void idleUntil(Nanoseconds deadline) override;
  CalendarTime bootTime() const override { return boot_; }

  // `onReadable` runs (inside idleUntil, or at the periodic check while busy) when `fd` has
  // input or a hang-up.
  void watch(int fd, Ready onReadable);
  void unwatch(int fd);

 private:
  struct Watch {
    int fd;
    Ready onReadable;
  };
  void pollWatches(int timeoutMs);

  Nanoseconds start_ = 0;
  CalendarTime boot_;
  std::vector<Watch> watches_;
  Nanoseconds lastPoll_ = 0;
};

}  // namespace varno::host
