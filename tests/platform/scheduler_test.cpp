/*
 * Drives a scheduler by hand with the times given to runDue, and tells which callbacks ran from
 * the numbers they push into a vector.
 */
#include "platform/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace varno {
namespace {

TEST(Scheduler, RunsDueEventsInTimeOrderAndSkipsCancelledOnes) {
  Scheduler scheduler;
  std::vector<int> order;
  scheduler.schedule(30, [&] { order.push_back(3); });
  const auto cancelled = scheduler.schedule(20, [&] { order.push_back(2); });
  scheduler.schedule(10, [&] { order.push_back(1); });
  scheduler.cancel(cancelled);

  // Queued as 30, 20, 10: by 25 just the event at 10 runs, since the one at 20 was cancelled.
  EXPECT_TRUE(scheduler.runDue(25));
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(scheduler.nextDue(), 30u);
  EXPECT_TRUE(scheduler.runDue(30));
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_FALSE(scheduler.nextDue().has_value());
}

TEST(Timer, AnOwnersPendingEventsGoWithIt) {
  Scheduler scheduler;
  std::vector<int> order;
  {
    Timer gone(scheduler);
    gone.schedule(10, [&] { order.push_back(1); });
    gone.schedule(20, [&] { order.push_back(2); });
    EXPECT_TRUE(gone.pending());
  }
  Timer kept(scheduler);
  kept.schedule(15, [&] { order.push_back(3); });
  EXPECT_TRUE(scheduler.runDue(30));
  // Both events of the destroyed timer were due by 30 as well, so a lone 3 shows that leaving the
  // block withdrew them.
  EXPECT_EQ(order, (std::vector<int>{3}));
  EXPECT_FALSE(kept.pending()) << "an event that ran is no longer pending";

  kept.schedule(40, [&] { order.push_back(4); });
  kept.cancel();
  EXPECT_FALSE(scheduler.nextDue().has_value());
}

}  // namespace
}  // namespace varno
