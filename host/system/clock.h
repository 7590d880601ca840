#pragma once
// The host clock: CLOCK_MONOTONIC time, and idle waits that block in ppoll() on the watched file
// descriptors (the terminal, the serial line) until the next device event is due.
//
// Real time flows by itself, so spend() costs nothing; it only looks, at most every
// `busyPollPeriod`, whether a watched descriptor has input, so that keys and serial bytes
// arrive while the program computes. The callbacks run inside the machine's platform calls:
// like scheduler actions they change device state and lines, and make no platform call.

#include <ctime>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace varno::host {

// CLOCK_MONOTONIC as one count of nanoseconds.
Nanoseconds monotonicTime();

class HostClock final : public ClockEndpoint {
 public:
  using Ready = std::function<void()>;
  using Refresh = std::function<void()>;

  static constexpr Nanoseconds busyPollPeriod = 1_ms;
  static constexpr Nanoseconds defaultRefreshPeriod = 20_ms;

  HostClock();
  Nanoseconds now() const override;
  void spend(Nanoseconds cost) override { spendAndNow(cost); }
  // The one clock read of a boundary.
  Nanoseconds spendAndNow(Nanoseconds cost) override;
  // Waits the boundaries' time out in idleUntil().
  std::uint64_t spendIdle(Nanoseconds cost, std::uint64_t count) override;
  void idleUntil(Nanoseconds deadline) override;
  CalendarTime bootTime() const override { return boot_; }

  // `onReadable` runs (inside idleUntil, or at the periodic check while busy) when `fd` has
  // input or a hang-up; after a hang-up the owner should unwatch it. A descriptor that is not
  // open is dropped from the watches. Callbacks may watch and unwatch.
  void watch(int fd, Ready onReadable);
  void unwatch(int fd);

  // `refresh` runs before each idle block and, while the machine is busy, whenever
  // `busyPeriod` has passed since it last ran (the terminal renderer follows video memory this
  // way). An empty function switches it off.
  void setBeforeIdle(Refresh refresh, Nanoseconds busyPeriod = defaultRefreshPeriod);
  // `flush` runs before every wait, however short (gathered output goes out then). An empty
  // function switches it off.
  void setBeforeWait(Refresh flush);

 private:
  struct Watch {
    int fd;
    Ready onReadable;
  };
  // Waits up to `timeout` (null: no wait) for input and runs the callbacks of the ready
  // descriptors; true when any was ready.
  bool pollWatches(const timespec* timeout);
  void runReady(const std::vector<int>& readyFds);
  void runRefresh(Nanoseconds at);

  timespec start_{};
  CalendarTime boot_;
  std::vector<Watch> watches_;
  Nanoseconds lastPoll_ = 0;
  Refresh refresh_;
  Nanoseconds refreshPeriod_ = defaultRefreshPeriod;
  Nanoseconds lastRefresh_ = 0;
  Refresh beforeWait_;
};

}  // namespace varno::host
