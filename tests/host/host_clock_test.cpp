/*
 * Runs the host clock against real time and real pipes: idle waits, watched descriptors, the
 * refresh callback and the boot time. A byte put into a pipe makes its read end ready at a moment
 * the test chooses. The test then calls idleUntil or spend and reads what the callbacks counted.
 */
#include "host/system/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

namespace varno::host {
namespace {

// Guards end a wait that would never end; no result depends on how long anything takes.
constexpr Nanoseconds guard = 30'000_ms;

// Each test declares its clock first, so a pipe closes while the clock still exists.
struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) {
      throw std::runtime_error("pipe failed");
    }
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void put(char byte) const { ASSERT_EQ(::write(fds[1], &byte, 1), 1); }
  // Blocks on an empty pipe, so a byte must be put first. A failed read is an EXPECT because
  // ASSERT returns without a value.
  char take() const {
    char byte = 0;
    EXPECT_EQ(::read(fds[0], &byte, 1), 1);
    return byte;
  }
  int readEnd() const { return fds[0]; }
  int fds[2] = {-1, -1};
};

TEST(HostClock, IdlesUntilTheDeadline) {
  HostClock clock;
  const Nanoseconds deadline = clock.now() + 5_ms;
  clock.idleUntil(deadline);
  EXPECT_GE(clock.now(), deadline);
  const Nanoseconds later = clock.now();
  EXPECT_GE(clock.now(), later) << "monotonic";
}

TEST(HostClock, InputEndsAnIdleWaitAndItsCallbackRuns) {
  HostClock clock;
  Pipe input;
  std::string received;
  clock.watch(input.readEnd(), [&] { received += input.take(); });
  input.put('k');

  const Nanoseconds deadline = clock.now() + guard;
  clock.idleUntil(deadline);

  // Stopping short of the deadline shows that the input, not the guard, ended the wait.
  EXPECT_LT(clock.now(), deadline);
  EXPECT_EQ(received, "k");
}

TEST(HostClock, InputArrivesWhileTheMachineIsBusy) {
  HostClock clock;
  Pipe input;
  int calls = 0;
  clock.watch(input.readEnd(), [&] {
    input.take();
    ++calls;
  });
  input.put('x');
  const Nanoseconds end = clock.now() + guard;
  while (calls == 0 && clock.now() < end) {
    // Nothing idles here, so the callback can only come from the clock looking at its descriptors
    // while time is spent.
    clock.spend(250_ns);
  }
  EXPECT_EQ(calls, 1);
}

TEST(HostClock, UnwatchedAndClosedDescriptorsAreNotPolled) {
  HostClock clock;
  Pipe kept;
  int keptCalls = 0;
  int droppedCalls = 0;
  {
    Pipe dropped;
    clock.watch(dropped.readEnd(), [&] { ++droppedCalls; });
    // The byte is never taken, so the read end stays ready and a watch left behind would fire.
    dropped.put('a');
    clock.unwatch(dropped.readEnd());
    clock.idleUntil(clock.now() + 1_ms);
    EXPECT_EQ(droppedCalls, 0);
    clock.watch(dropped.readEnd(), [&] { ++droppedCalls; });
  }  // closed while watched: dropped from the watches, not a busy loop
  clock.watch(kept.readEnd(), [&] {
    kept.take();
    ++keptCalls;
  });
  kept.put('b');
  clock.idleUntil(clock.now() + guard);
  EXPECT_EQ(keptCalls, 1);
  EXPECT_EQ(droppedCalls, 0);
}

TEST(HostClock, ACallbackMayUnwatchAnotherReadyDescriptor) {
  HostClock clock;
  Pipe first;
  Pipe second;
  int secondCalls = 0;
  clock.watch(first.readEnd(), [&] {
    first.take();
    clock.unwatch(second.readEnd());
  });
  clock.watch(second.readEnd(), [&] { ++secondCalls; });
  first.put('1');
  // Both pipes are ready before the wait starts, so the second may already be found ready when the
  // first callback unwatches it.
  second.put('2');
  clock.idleUntil(clock.now() + guard);
  EXPECT_EQ(secondCalls, 0);
}

TEST(HostClock, RefreshRunsBeforeEachIdleBlockAndPeriodicallyWhileBusy) {
  HostClock clock;
  int refreshes = 0;
  clock.setBeforeIdle([&] { ++refreshes; }, 2_ms);
  // The deadline has already come, yet the refresh still runs once.
  clock.idleUntil(clock.now());
  EXPECT_EQ(refreshes, 1);

  const Nanoseconds end = clock.now() + guard;
  while (refreshes < 3 && clock.now() < end) {
    clock.spend(250_ns);
  }
  EXPECT_EQ(refreshes, 3);

  // An empty function turns the refresh off.
  clock.setBeforeIdle({});
  clock.idleUntil(clock.now());
  EXPECT_EQ(refreshes, 3);
}

TEST(HostClock, BootTimeIsTheLocalTimeAtConstruction) {
  const std::time_t before = std::time(nullptr);
  HostClock clock;
  const std::time_t after = std::time(nullptr);
  const CalendarTime boot = clock.bootTime();
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so December, 12 here, becomes 11.
  local.tm_year = boot.year - 1900;
  local.tm_mon = boot.month - 1;
  local.tm_mday = boot.day;
  local.tm_hour = boot.hour;
  local.tm_min = boot.minute;
  local.tm_sec = boot.second;
  // A negative value makes mktime work out itself whether summer time applies.
  local.tm_isdst = -1;
  const std::time_t seen = std::mktime(&local);
  EXPECT_GE(seen, before);
  EXPECT_LE(seen, after);
  EXPECT_GE(boot.hundredths, 0);
  EXPECT_LE(boot.hundredths, 99);
}

}  // namespace
}  // namespace varno::host
