#pragma once
// Device events at points in machine time: a line edge, a byte arriving, a scripted key.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace varno {

class Timer;

class Scheduler {
 public:
  using EventId = std::uint64_t;
  using Action = std::function<void()>;

  EventId schedule(Nanoseconds at, Action action);
  void cancel(EventId id);
  bool pending(EventId id) const { return index_.contains(id); }
  std::optional<Nanoseconds> nextDue() const;
  // Whether an event is due after `from` and at or before `to`.
  bool anyDueBetween(Nanoseconds from, Nanoseconds to) const;
  // The earliest event that is not `owner`'s.
  std::optional<Nanoseconds> nextDueExcept(const Timer& owner) const;
  // Runs, in time order, every event due at or before `now`; events scheduled by those
  // actions run too when they are due. Returns whether any ran.
  bool runDue(Nanoseconds now);
  // Runs the earliest event due at or before `now`, if there is one; returns whether it did.
  bool runNextDue(Nanoseconds now);

 private:
  using Key = std::pair<Nanoseconds, EventId>;
  std::map<Key, Action> events_;
  std::unordered_map<EventId, Nanoseconds> index_;
  EventId nextId_ = 1;
};

// The events of one owner (a device, a far end). What is still pending when the owner goes is
// cancelled with it, so no event outlives the object it calls.
class Timer {
 public:
  explicit Timer(Scheduler& scheduler) : scheduler_(scheduler) {}
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void schedule(Nanoseconds at, Scheduler::Action action);
  // Every pending event of this owner.
  void cancel();
  bool pending() const;
  bool owns(Scheduler::EventId id) const;

 private:
  Scheduler& scheduler_;
  std::vector<Scheduler::EventId> events_;
};

}  // namespace varno
