/*
 * Gives the machine its time as nanoseconds since construction and fits the descriptor callbacks
 * and the refresh into it. While the machine is busy, each clock read also checks whether a poll
 * or a refresh is due; when it is idle, the wait itself blocks on the descriptors and ends early
 * on input. Both paths update the same two timestamps, so a wait also postpones the next busy
 * check. Callbacks run on the calling thread, inside these calls.
 */
#include "host/system/clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

constexpr Nanoseconds nanosecondsPerSecond = 1'000'000'000;
constexpr long nanosecondsPerHundredth = 10'000'000;

timespec readClock(clockid_t clock) {
  timespec value{};
  if (::clock_gettime(clock, &value) != 0) {
    throwSystemError("clock_gettime");
  }
  return value;
}

// The nanosecond parts may differ either way: from 1.9 s to 2.1 s is 1,000,000,000 + 100,000,000 -
// 900,000,000 = 200,000,000.
Nanoseconds nanosecondsBetween(const timespec& from, const timespec& to) {
  const auto seconds = static_cast<Nanoseconds>(to.tv_sec - from.tv_sec);
  return seconds * nanosecondsPerSecond + static_cast<Nanoseconds>(to.tv_nsec) -
         static_cast<Nanoseconds>(from.tv_nsec);
}

// ppoll() wants less than a second in tv_nsec: 1,500,000,000 becomes 1 s and 500,000,000 ns. The
// span must not be negative.
timespec durationOf(Nanoseconds span) {
  return timespec{.tv_sec = static_cast<time_t>(span / nanosecondsPerSecond),
                  .tv_nsec = static_cast<long>(span % nanosecondsPerSecond)};
}

CalendarTime localTimeNow() {
  // One reading supplies both the seconds and the hundredths, so they cannot disagree across a
  // second's turn.
  const timespec wall = readClock(CLOCK_REALTIME);
  std::tm local{};
  if (::localtime_r(&wall.tv_sec, &local) == nullptr) {
    throwSystemError("localtime_r");
  }
  return CalendarTime{.year = local.tm_year + 1900,
                      .month = local.tm_mon + 1,
                      .day = local.tm_mday,
                      .hour = local.tm_hour,
                      .minute = local.tm_min,
                      .second = std::min(local.tm_sec, 59),  // a leap second reads as :59
                      .hundredths = static_cast<int>(wall.tv_nsec / nanosecondsPerHundredth)};
}

}  // namespace

Nanoseconds monotonicTime() {
  return nanosecondsBetween(timespec{}, readClock(CLOCK_MONOTONIC));
}

// start_ is declared before boot_, so the two are read in this order, back to back: now() counts
// from about the moment bootTime() names.
HostClock::HostClock() : start_(readClock(CLOCK_MONOTONIC)), boot_(localTimeNow()) {}

Nanoseconds HostClock::now() const {
  return nanosecondsBetween(start_, readClock(CLOCK_MONOTONIC));
}

Nanoseconds HostClock::spendAndNow(Nanoseconds) {
  const Nanoseconds at = now();
  bool ranCallbacks = false;
  if (at - lastPoll_ >= busyPollPeriod) {
    lastPoll_ = at;
    pollWatches(nullptr);
    ranCallbacks = true;
  }
  if (refresh_ && at - lastRefresh_ >= refreshPeriod_) {
    runRefresh(at);
    ranCallbacks = true;
  }
  // Callbacks take real time, so the clock is read again after them; otherwise the first reading
  // serves.
  return ranCallbacks ? now() : at;
}

std::uint64_t HostClock::spendIdle(Nanoseconds cost, std::uint64_t count) {
  if (cost == 0) {
    return count;
  }
  const Nanoseconds start = now();
  idleUntil(start + cost * count);
  // Input can end the wait early, so only whole boundaries that passed are reported: with a cost
  // of 1,000 ns, waking after 12,300 ns gives 12. A late wake-up is capped at `count`.
  return std::min<std::uint64_t>(count, (now() - start) / cost);
}

void HostClock::idleUntil(Nanoseconds deadline) {
  if (beforeWait_) {
    beforeWait_();
  }
  Nanoseconds at = now();
  if (refresh_) {
    runRefresh(at);
    at = now();
  }
  if (at >= deadline) {
    // Even with the deadline already past, the descriptors get one look, so input is not starved
    // by a machine running late.
    pollWatches(nullptr);
  } else {
    // A wait that timed out has looked at the descriptors at its end: no second look.
    do {
      // Worked out anew each round, so an interrupted wait resumes with only the time that
      // remains.
      const timespec timeout = durationOf(deadline - at);
      if (pollWatches(&timeout)) {
        break;
      }
      at = now();
    } while (at < deadline);
  }
  at = now();
  lastPoll_ = at;
  // The screen was brought up to date before the wait, and nothing but the callbacks ran.
  lastRefresh_ = at;
}

void HostClock::watch(int fd, Ready onReadable) {
  // Keeps at most one watch per descriptor: a second call replaces the callback.
  unwatch(fd);
  watches_.push_back(Watch{fd, std::move(onReadable)});
}

void HostClock::unwatch(int fd) {
  std::erase_if(watches_, [fd](const Watch& w) { return w.fd == fd; });
}

void HostClock::setBeforeIdle(Refresh refresh, Nanoseconds busyPeriod) {
  refresh_ = std::move(refresh);
  refreshPeriod_ = busyPeriod;
  lastRefresh_ = now();
}

void HostClock::setBeforeWait(Refresh flush) {
  beforeWait_ = std::move(flush);
}

void HostClock::runRefresh(Nanoseconds at) {
  // Set before the callback runs, so the period counts from the start of one refresh to the next.
  lastRefresh_ = at;
  const Refresh refresh = refresh_;  // the callback may replace itself
  refresh();
}

bool HostClock::pollWatches(const timespec* timeout) {
  static constexpr timespec noWait{};
  std::vector<pollfd> entries;
  entries.reserve(watches_.size());
  for (const Watch& w : watches_) {
    entries.push_back(pollfd{.fd = w.fd, .events = POLLIN, .revents = 0});
  }
  // An interrupted wait counts as woken: the caller looks at the time and waits again.
  const int ready = ::ppoll(entries.data(), entries.size(), timeout ? timeout : &noWait, nullptr);
  if (ready < 0) {
    if (errno == EINTR) {
      return false;
    }
    throwSystemError("ppoll");
  }
  std::vector<int> readyFds;
  for (const pollfd& entry : entries) {
    // A descriptor that is not open would make every later ppoll() return at once and turn idle
    // waits into a busy loop. The loop walks `entries`, so erasing from watches_ is fine here.
    if (entry.revents & POLLNVAL) {
      unwatch(entry.fd);
    } else if (entry.revents != 0) {
      readyFds.push_back(entry.fd);
    }
  }
  runReady(readyFds);
  return !readyFds.empty();
}

void HostClock::runReady(const std::vector<int>& readyFds) {
  for (const int fd : readyFds) {
    const auto found =
        std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
    if (found == watches_.end()) {
      continue;  // unwatched by an earlier callback
    }
    // A copy, because the callback may watch or unwatch, which can move or destroy the stored
    // function while it runs.
    const Ready onReadable = found->onReadable;
    onReadable();
  }
}

}  // namespace varno::host
