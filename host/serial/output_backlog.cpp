/*
 * Holds output for a descriptor and writes it through a callback that must not block. A push makes
 * room, appends and flushes; what is left arms a timer on the machine's scheduler that flushes
 * again. Places are counted over all bytes pushed: oldest_ is the place of the front of waiting_,
 * and runs_ marks multi-byte runs by such places, so nothing is renumbered when the front goes.
 * The rest of a run partly written moves to unfinished_, which makeRoom never drops.
 */
#include "host/serial/output_backlog.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "host/system/system_call.h"

namespace varno::host {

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
  retries_.emplace(scheduler);
  clock_ = &clock;
  // Bytes pushed before the attach had no timer to retry them, so one is armed here.
  scheduleRetry();
}

void OutputBacklog::detach() {
  retries_.reset();
  clock_ = nullptr;
}

void OutputBacklog::push(std::uint8_t byte) {
  push(std::span(&byte, 1));
}

void OutputBacklog::push(std::span<const std::uint8_t> bytes) {
  const bool wasStalled = stalled();
  makeRoom(bytes.size());
  if (bytes.size() > 1) {
    // With oldest_ at 100 and 5 bytes waiting, a run of 3 gets the places 105 to 108, the end
    // exclusive.
    const std::uint64_t begin = oldest_ + waiting_.size();
    runs_.push_back({begin, begin + bytes.size()});
  }
  waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
  flush(wasStalled);
}

void OutputBacklog::discard() {
  const bool wasStalled = stalled();
  clear();
  if (retries_) {
    retries_->cancel();
  }
  if (wasStalled) {
    changed_();
  }
}

void OutputBacklog::flush() {
  flush(stalled());
}

void OutputBacklog::flush(bool wasStalled) {
  while (stalled()) {
    std::vector<std::uint8_t> run(unfinished_);
    run.insert(run.end(), waiting_.begin(), waiting_.end());
    const long written = write_(run);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // errno is saved before other calls can change it, and the queue is emptied first so that
      // failure_ finds stalled() false.
      const int error = errno;
      clear();
      failure_(error);
      break;
    }
    if (written <= 0) {
      break;  // no room now: tried again later
    }
    taken(static_cast<std::size_t>(written));
  }
  if (stalled() != wasStalled) {
    changed_();
  }
  scheduleRetry();
}

// The oldest go, a run at a time; the rest of a run the peer has begun stays.
void OutputBacklog::makeRoom(std::size_t count) {
  // With a limit of 10, 8 waiting and 3 coming, a front run of 4 goes whole and leaves 4. An empty
  // waiting_ ends the loop, so a run longer than the limit is still accepted.
  while (!waiting_.empty() && waiting() + count > limit_) {
    std::size_t length = 1;
    if (!runs_.empty() && runs_.front().begin == oldest_) {
      length = static_cast<std::size_t>(runs_.front().end - runs_.front().begin);
      runs_.pop_front();
    }
    dropOldest(length);
  }
}

void OutputBacklog::taken(std::size_t count) {
  const std::size_t ofUnfinished = std::min(count, unfinished_.size());
  unfinished_.erase(unfinished_.begin(),
                    unfinished_.begin() + static_cast<std::ptrdiff_t>(ofUnfinished));
  dropOldest(count - ofUnfinished);
  while (!runs_.empty() && runs_.front().end <= oldest_) {
    runs_.pop_front();
  }
  // This write cut the run. If 2 bytes of the run 100 to 105 went, oldest_ is 102, the other 3
  // move to unfinished_ and oldest_ becomes 105.
  if (!runs_.empty() && runs_.front().begin < oldest_) {
    const auto rest = static_cast<std::size_t>(runs_.front().end - oldest_);
    unfinished_.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(rest));
    dropOldest(rest);
    runs_.pop_front();
  }
}

void OutputBacklog::dropOldest(std::size_t count) {
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
  oldest_ += count;
}

void OutputBacklog::clear() {
  unfinished_.clear();
  oldest_ += waiting_.size();
  waiting_.clear();
  runs_.clear();
}

void OutputBacklog::scheduleRetry() {
  if (stalled() && retries_ && !retries_->pending()) {
    retries_->schedule(clock_->now() + retryPeriod, [this] { flush(); });
  }
}

void OutputBacklog::flushFor(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  flush();
  while (stalled()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Less than a millisecond left rounds down to 0 and ends the wait.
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
