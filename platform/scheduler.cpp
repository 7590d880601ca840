/*
 * Keeps device events in order of due time and runs them once machine time reaches them. events_
 * sorts by time and then id, so events due together run in the order they were scheduled; index_
 * leads from an id back to its time, and the two must change together. A Timer lists one owner's
 * ids, so its events can be cancelled as a group.
 */
#include "platform/scheduler.h"

#include <algorithm>
#include <limits>

namespace varno {

Scheduler::EventId Scheduler::schedule(Nanoseconds at, Action action) {
  const EventId id = nextId_++;
  events_.emplace(Key{at, id}, std::move(action));
  index_.emplace(id, at);
  return id;
}

void Scheduler::cancel(EventId id) {
  const auto found = index_.find(id);
  if (found == index_.end()) {
    return;
  }
  events_.erase(Key{found->second, id});
  index_.erase(found);
}

std::optional<Nanoseconds> Scheduler::nextDue() const {
  if (events_.empty()) {
    return std::nullopt;
  }
  return events_.begin()->first.first;
}

bool Scheduler::anyDueBetween(Nanoseconds from, Nanoseconds to) const {
  // The largest id sorts after every event due exactly at `from`, so the search starts strictly
  // later.
  const auto after = events_.upper_bound(Key{from, std::numeric_limits<EventId>::max()});
  return after != events_.end() && after->first.first <= to;
}

std::optional<Nanoseconds> Scheduler::nextDueExcept(const Timer& owner) const {
  for (const auto& [key, action] : events_) {
    if (!owner.owns(key.second)) {
      return key.first;
    }
  }
  return std::nullopt;
}

bool Scheduler::runNextDue(Nanoseconds now) {
  if (events_.empty() || events_.begin()->first.first > now) {
    return false;
  }
  // The event leaves both maps before its action runs, so the action can schedule or cancel freely
  // and already finds itself no longer pending.
  auto node = events_.extract(events_.begin());
  index_.erase(node.key().second);
  node.mapped()();
  return true;
}

bool Scheduler::runDue(Nanoseconds now) {
  bool ran = false;
  while (!events_.empty() && events_.begin()->first.first <= now) {
    auto node = events_.extract(events_.begin());
    index_.erase(node.key().second);
    node.mapped()();
    ran = true;
  }
  return ran;
}

void Timer::schedule(Nanoseconds at, Scheduler::Action action) {
  // Events that ran are not reported back here, so their ids are dropped now to keep the list from
  // growing.
  std::erase_if(events_, [this](Scheduler::EventId id) { return !scheduler_.pending(id); });
  events_.push_back(scheduler_.schedule(at, std::move(action)));
}

void Timer::cancel() {
  for (const Scheduler::EventId id : events_) {
    scheduler_.cancel(id);
  }
  events_.clear();
}

bool Timer::pending() const {
  return std::any_of(events_.begin(), events_.end(),
                     [this](Scheduler::EventId id) { return scheduler_.pending(id); });
}

bool Timer::owns(Scheduler::EventId id) const {
  return std::find(events_.begin(), events_.end(), id) != events_.end();
}

}  // namespace varno
