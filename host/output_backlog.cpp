/*
 * Queues bytes for a writer that may take only part of them, and offers what waits until the queue
 * is empty, the writer has no room or it fails. Pushes, scheduled retries and flushFor() share one
 * flush, which reports changes of stalled() and arranges the next retry. Without an attached
 * scheduler, bytes move only on a push or flushFor().
 */
#include "host/output_backlog.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "host/system_call.h"

namespace varno::host {

// A limit of 0 becomes 1, as push() would otherwise pop from an empty queue.
OutputBacklog::OutputBacklog(int fd, Write write, Failure failure, Changed changed,
                             std::size_t limit)
    : fd_(fd),
      write_(std::move(write)),
      failure_(std::move(failure)),
      changed_(std::move(changed)),
      limit_(std::max<std::size_t>(limit, 1)) {}

OutputBacklog::~OutputBacklog() {
  detach();
}

void OutputBacklog::attach(Scheduler& scheduler, const ClockEndpoint& clock) {
  scheduler_ = &scheduler;
  clock_ = &clock;
  scheduleRetry();
}

// The pending retry captures this object, so it must be cancelled before the object goes.
void OutputBacklog::detach() {
  if (scheduler_) {
    scheduler_->cancel(retryEvent_);
  }
  retryEvent_ = 0;
  scheduler_ = nullptr;
  clock_ = nullptr;
}

void OutputBacklog::push(std::uint8_t byte) {
  push(std::span(&byte, 1));
}

void OutputBacklog::push(std::span<const std::uint8_t> bytes) {
  // Taken before queuing, so bytes written at once cause no changed_() call.
  const bool wasStalled = stalled();
  for (const std::uint8_t byte : bytes) {
    if (waiting_.size() >= limit_) {
      waiting_.pop_front();
    }
    waiting_.push_back(byte);
  }
  flush(wasStalled);
}

void OutputBacklog::discard() {
  const bool wasStalled = stalled();
  waiting_.clear();
  if (scheduler_) {
    scheduler_->cancel(retryEvent_);
  }
  retryEvent_ = 0;
  if (wasStalled) {
    changed_();
  }
}

void OutputBacklog::flush() {
  flush(stalled());
}

void OutputBacklog::flush(bool wasStalled) {
  while (!waiting_.empty()) {
    // A deque is not contiguous, and the writer's span must be.
    const std::vector<std::uint8_t> run(waiting_.begin(), waiting_.end());
    const long written = write_(run);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Saved first, since later calls may change errno.
      const int error = errno;
      waiting_.clear();
      failure_(error);
      break;
    }
    if (written <= 0) {
      break;  // no room now: tried again later
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + written);
  }
  if (stalled() != wasStalled) {
    changed_();
  }
  scheduleRetry();
}

void OutputBacklog::scheduleRetry() {
  if (stalled() && scheduler_ && retryEvent_ == 0) {
    // At most one retry is pending, with 0 meaning none; clearing the id first lets flush()
    // schedule the next.
    retryEvent_ = scheduler_->schedule(clock_->now() + retryPeriod, [this] {
      retryEvent_ = 0;
      flush();
    });
  }
}

void OutputBacklog::flushFor(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  flush();
  while (stalled()) {
    // Whole milliseconds, rounded down, so less than 1 ms left ends the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return;
    }
    pollfd entry{.fd = fd_, .events = POLLOUT, .revents = 0};
    if (retryOnInterrupt([&] { return ::poll(&entry, 1, static_cast<int>(left)); }) != 1) {
      return;
    }
    flush();
  }
}

}  // namespace varno::host
