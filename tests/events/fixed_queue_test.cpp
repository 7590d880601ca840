#include "services/events/fixed_queue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace varno {
namespace {

using Queue = FixedQueue<int, 3>;

// Everything in the queue, oldest first, taken out.
std::vector<int> drain(Queue& queue) {
  std::vector<int> items;
  while (!queue.empty()) {
    items.push_back(queue.pop());
  }
  return items;
}

// Interrupt-level code adds to a full queue without knowing it is full: the item is refused
// and the queue stays as it was, whichever slot of the ring its oldest item sits in, and room
// made by a pop takes the next item at the end.
TEST(FixedQueue, AFullQueueRefusesTheNextItemAndKeepsItsOwn) {
  for (std::size_t start = 0; start < Queue::capacity; ++start) {
    SCOPED_TRACE("oldest item in slot " + std::to_string(start));
    Queue queue;
    for (std::size_t i = 0; i < start; ++i) {
      ASSERT_TRUE(queue.push(-1));
      queue.pop();
    }
    for (const int item : {1, 2, 3}) {
      ASSERT_TRUE(queue.push(item));
    }

    EXPECT_FALSE(queue.push(4));
    EXPECT_EQ(queue.size(), Queue::capacity);
    EXPECT_FALSE(queue.contains(4));

    EXPECT_EQ(queue.pop(), 1);
    EXPECT_TRUE(queue.push(5));
    EXPECT_EQ(drain(queue), (std::vector<int>{2, 3, 5}));
  }
}

}  // namespace
}  // namespace varno
