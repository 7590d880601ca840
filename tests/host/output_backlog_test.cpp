// What a stalled peer is sent once it reads again, and how a backlog ends.

#include "host/serial/output_backlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scheduler.h"
#include "sim/virtual_clock.h"

namespace varno::host {
namespace {

// A peer that takes at most `room` more bytes, then has no room; or fails each write.
struct Peer {
  static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

  long write(std::span<const std::uint8_t> bytes) {
    ++writes;
    if (error != 0) {
      errno = error;
      return -1;
    }
    if (room == 0) {
      errno = EAGAIN;
      return -1;
    }
    const std::size_t count = std::min(room, bytes.size());
    taken.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    room -= count;
    return static_cast<long>(count);
  }

  std::string taken;
  std::size_t room = unlimited;
  int error = 0;
  int writes = 0;
};

struct Backlog {
  explicit Backlog(std::size_t limit = OutputBacklog::defaultLimit)
      : backlog(
            -1, [this](std::span<const std::uint8_t> bytes) { return peer.write(bytes); },
            [this](int error) { failures.push_back(error); }, [this] { ++changes; }, limit) {
    backlog.attach(scheduler, clock);
  }

  // One run: a single byte, or bytes that belong together.
  void push(std::string_view run) {
    backlog.push(std::span(reinterpret_cast<const std::uint8_t*>(run.data()), run.size()));
  }
  void runFor(Nanoseconds duration) {
    clock.idleUntil(clock.now() + duration);
    scheduler.runDue(clock.now());
  }

  sim::VirtualClock clock;
  Scheduler scheduler;
  Peer peer;
  std::vector<int> failures;
  int changes = 0;
  OutputBacklog backlog;
};

struct OverflowCase {
  std::string name;
  std::size_t limit;
  std::size_t room;  // what the peer takes before it stalls
  std::vector<std::string> runs;
  std::string taken;  // all the peer has once it reads again
};

void PrintTo(const OverflowCase& c, std::ostream* out) {
  *out << c.name;
}

class OverflowCases : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(OverflowCases, LoseTheOldestButNeverPartOfARun) {
  const OverflowCase& c = GetParam();
  Backlog b(c.limit);
  b.peer.room = c.room;
  for (const std::string& run : c.runs) {
    b.push(run);
  }
  // The limit holds, but for a run longer than it.
  std::size_t longestRun = 0;
  for (const std::string& run : c.runs) {
    longestRun = std::max(longestRun, run.size());
  }
  EXPECT_LE(b.backlog.waiting(), std::max(c.limit, longestRun));
  b.peer.room = Peer::unlimited;
  b.runFor(OutputBacklog::retryPeriod);
  EXPECT_EQ(b.peer.taken, c.taken);
  EXPECT_FALSE(b.backlog.stalled());
}

const OverflowCase overflowCases[] = {
    {"SingleBytesKeepTheNewest", 4, 0, {"a", "b", "c", "d", "e", "f"}, "cdef"},
    {"ARunIsLostWhole", 8, 0, {"<SET>", "x", "y", "z", "w"}, "xyzw"},
    {"TheRestOfARunThePeerBeganIsKept", 6, 2, {"<SET>", "a", "b", "c", "d"}, "<SET>bcd"},
    {"ARunBeyondTheLimitWaitsWhole", 4, 0, {"a", "<SET>"}, "<SET>"},
    {"RunsAfterARunThePeerBegan", 7, 3, {"<SET>", "<DTR>", "<RTS>"}, "<SET><RTS>"},
};

INSTANTIATE_TEST_SUITE_P(Table, OverflowCases, ::testing::ValuesIn(overflowCases),
                         [](const auto& test) { return test.param.name; });

TEST(OutputBacklog, TriesAgainOnlyAfterTheRetryPeriodOfMachineTime) {
  Backlog b;
  b.peer.room = 1;
  b.push("abc");
  EXPECT_TRUE(b.backlog.stalled());
  EXPECT_EQ(b.changes, 1);
  b.peer.room = Peer::unlimited;
  b.runFor(OutputBacklog::retryPeriod - 1);
  EXPECT_EQ(b.peer.taken, "a");
  b.runFor(1);
  EXPECT_EQ(b.peer.taken, "abc");
  EXPECT_FALSE(b.backlog.stalled());
  EXPECT_EQ(b.changes, 2);
}

// A peer that went: what waits is dropped, the change is told and nothing is tried again.
TEST(OutputBacklog, EndsOnADiscardOrAFailedWriteAndTriesNoMore) {
  for (const bool failedWrite : {false, true}) {
    SCOPED_TRACE(failedWrite ? "a failed write" : "a discard");
    Backlog b;
    b.peer.room = 1;
    b.push("<SET>");
    if (failedWrite) {
      b.peer.error = EPIPE;
      b.runFor(OutputBacklog::retryPeriod);
      EXPECT_EQ(b.failures, std::vector{EPIPE});
    } else {
      b.backlog.discard();
      EXPECT_TRUE(b.failures.empty());
    }
    EXPECT_FALSE(b.backlog.stalled());
    EXPECT_EQ(b.changes, 2);
    const int writes = b.peer.writes;
    b.peer.error = 0;
    b.peer.room = Peer::unlimited;
    b.runFor(10 * OutputBacklog::retryPeriod);
    EXPECT_EQ(b.peer.writes, writes);
    EXPECT_EQ(b.peer.taken, "<");
  }
}

}  // namespace
}  // namespace varno::host
