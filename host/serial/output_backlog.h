#pragma once
// Bytes for a host descriptor that takes them late, or not at all (a peer that stopped
// reading): each is written without blocking, and what the kernel has no room for waits here
// and is tried again every `retryPeriod` of machine time. The machine never waits for the
// peer. While bytes wait the peer counts as stalled: a backend shows that as CTS off, as a
// modem whose buffer is full does, so the program's own waits end as they would on the
// hardware. At most `limit` bytes wait; beyond that the oldest are lost. A run of bytes (a
// telnet escape, a COM port command) is lost whole or reaches the peer whole: a run cut in two
// would turn what follows it into other commands (so one run longer than `limit` waits whole).
// Any byte-stream backend can use it.
//
// push      a byte the UART has sent, or a run of them (bytes a backend added, as an escape)
// discard   the peer has gone: what waits is dropped and tried no more
// flushFor  at the end: waits up to the given time for the peer to take what waits

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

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
  bool stalled() const { return !unfinished_.empty() || !waiting_.empty(); }
  std::size_t waiting() const { return unfinished_.size() + waiting_.size(); }
  void flushFor(int milliseconds);

 private:
  // A run of several bytes among those waiting, by its place in all that was pushed.
  struct Run {
    std::uint64_t begin;
    std::uint64_t end;
  };

  void flush();
  void flush(bool wasStalled);
  void scheduleRetry();
  void makeRoom(std::size_t count);
  void taken(std::size_t count);
  void dropOldest(std::size_t count);
  void clear();

  int fd_;
  Write write_;
  Failure failure_;
  Changed changed_;
  std::size_t limit_;
  std::vector<std::uint8_t> unfinished_;  // the rest of a run the peer took part of: goes first
  std::deque<std::uint8_t> waiting_;
  std::uint64_t oldest_ = 0;  // the place of waiting_.front()
  std::deque<Run> runs_;      // oldest first; a single byte needs none
  const ClockEndpoint* clock_ = nullptr;
  std::optional<Timer> retries_;  // while attached
};

}  // namespace varno::host
