#pragma once
// Bytes for a host descriptor that takes them late, or not at all (a peer that stopped
// reading): each is written without blocking, and what the kernel has no room for waits here
// and is tried again every `retryPeriod` of machine time. The machine never waits for the
// peer. While bytes wait the peer counts as stalled: a backend shows that as CTS off, as a
// modem whose buffer is full does, so the program's own waits end as they would on the
// hardware. At most `limit` bytes wait; beyond that the oldest are lost. Any byte-stream
// backend can use it.
//
// push      a byte the UART has sent, or a run of them (bytes a backend added, as an escape)
// discard   the peer has gone: what waits is dropped and tried no more
// flushFor  at the end: waits up to the given time for the peer to take what waits

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>

#include "platform/clock.h"
#include "platform/scheduler.h"

namespace varno::host {

class OutputBacklog {
 public:
  static constexpr std::size_t defaultLimit = 64 * 1024;
  static constexpr Nanoseconds retryPeriod = 10'000'000;

  // Writes what it can without blocking: the count taken, or -1 with errno set.
  using Write = std::function<long(std::span<const std::uint8_t>)>;
  // A write failed for another reason than a full buffer (errno); what waited is dropped.
  using Failure = std::function<void(int error)>;
  // stalled() has changed.
  using Changed = std::function<void()>;

  OutputBacklog(int fd, Write write, Failure failure, Changed changed,
                std::size_t limit = defaultLimit);
  ~OutputBacklog();
  OutputBacklog(const OutputBacklog&) = delete;
  OutputBacklog& operator=(const OutputBacklog&) = delete;

  // Retries run on this machine's scheduler while attached.
  void attach(Scheduler& scheduler, const ClockEndpoint& clock);
  void detach();

  void push(std::uint8_t byte);
  void push(std::span<const std::uint8_t> bytes);
  void discard();
  bool stalled() const { return !waiting_.empty(); }
  std::size_t waiting() const { return waiting_.size(); }
  void flushFor(int milliseconds);

 private:
  void flush();
  void flush(bool wasStalled);
  void scheduleRetry();

  int fd_;
  Write write_;
  Failure failure_;
  Changed changed_;
  std::size_t limit_;
  std::deque<std::uint8_t> waiting_;
  Scheduler* scheduler_ = nullptr;
  const ClockEndpoint* clock_ = nullptr;
  Scheduler::EventId retryEvent_ = 0;
};

}  // namespace varno::host
