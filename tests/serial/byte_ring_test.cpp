/*
 * Tests a byte queue whose storage lies in the simulated PC's memory and is obtained from and
 * released to its DOS allocator, both for byte order and for the DOS memory it uses.
 */
#include "services/serial/byte_ring.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

TEST(ByteRing, AFullRingRefusesTheByteAndKeepsItsOrderAcrossTheWrap) {
  sim::VirtualClock clock;
  sim::ScriptedHandles handles(std::nullopt, false);
  Pc pc(clock, handles);
  ByteRing ring;
  ASSERT_TRUE(obtainRing(pc, ring, 3));
  EXPECT_TRUE(ring.put(pc.memory, 'a'));
  EXPECT_TRUE(ring.put(pc.memory, 'b'));
  EXPECT_EQ(ring.take(pc.memory), 'a');
  EXPECT_TRUE(ring.put(pc.memory, 'c'));
  EXPECT_TRUE(ring.put(pc.memory, 'd'));  // wraps to index 0
  EXPECT_TRUE(ring.full());
  // The refused byte must leave the ring as it was: the count stays 3 and b, c, d come out next.
  EXPECT_FALSE(ring.put(pc.memory, 'e'));
  EXPECT_EQ(ring.count, 3);
  EXPECT_EQ(ring.take(pc.memory), 'b');
  EXPECT_EQ(ring.take(pc.memory), 'c');
  EXPECT_EQ(ring.take(pc.memory), 'd');
  EXPECT_TRUE(ring.empty());
  releaseRing(pc, ring);
  EXPECT_EQ(pc.dos.memory.blocksInUse(), 0u);
}

TEST(ByteRing, ComesFromDosInSixteenByteUnits) {
  sim::VirtualClock clock;
  sim::ScriptedHandles handles(std::nullopt, false);
  Pc pc(clock, handles);
  // Two rings of 17 bytes take two paragraphs each, plus an arena header each.
  pc.dos.memory.limitFree(6);
  ByteRing first;
  ByteRing second;
  ByteRing third;
  EXPECT_TRUE(obtainRing(pc, first, 17));
  EXPECT_TRUE(obtainRing(pc, second, 17));
  // Each 17-byte ring uses 2 + 1 = 3 paragraphs, so two use up all 6 and even one byte more is
  // refused.
  EXPECT_FALSE(obtainRing(pc, third, 1));
  EXPECT_FALSE(third.obtained());
  // The capacity stays at the 17 bytes asked for, not the 32 that two paragraphs hold.
  EXPECT_EQ(first.capacity, 17);
}

}  // namespace
}  // namespace varno
