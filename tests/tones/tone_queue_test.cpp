/*
 * Puts notes into the tone queue, takes them out again and compares them with what went in. The
 * notes lie as bytes in the emulated memory at the queue's segment, five to a note, while the
 * queue object keeps the number of bytes in use, so a put or a take needs both.
 */
#include "services/tones/tone_queue.h"

#include <gtest/gtest.h>

#include "platform/memory.h"

namespace varno {
namespace {

constexpr std::uint16_t blockSegment = 0x3000;

// Neighbouring numbers differ in length and divisor, so a lost or swapped note fails the
// comparison. Silences carry a divisor too, and it must come back unchanged.
ToneNote noteNumber(int i) {
  return ToneNote{.kind = i % 3 == 0 ? ToneKind::silence : ToneKind::tone,
                  .length = static_cast<std::uint16_t>(1000 + i),
                  .divisor = static_cast<std::uint16_t>(0x0400 + i)};
}

class ToneQueueTest : public ::testing::Test {
 protected:
  ToneQueueTest() { queue.segment = blockSegment; }
  Memory memory;
  ToneQueue queue;
};

TEST_F(ToneQueueTest, HoldsThirtyEightNotesAndRefusesTheThirtyNinth) {
  for (int i = 0; i < 38; ++i) {
    ASSERT_TRUE(putNote(memory, queue, noteNumber(i))) << "note " << i;
  }
  // 38 * 5 = 190 of the ring's 192 bytes. The two left over cannot hold a note, and a refused put
  // must leave the fill as it was.
  EXPECT_EQ(queue.fill, 190);
  EXPECT_FALSE(putNote(memory, queue, noteNumber(38)));
  EXPECT_EQ(queue.fill, 190);

  for (int i = 0; i < 38; ++i) {
    EXPECT_EQ(takeNote(memory, queue), noteNumber(i)) << "note " << i;
  }
  EXPECT_EQ(takeNote(memory, queue), std::nullopt);
}

TEST_F(ToneQueueTest, LaysNotesOutInTheBlockLowByteFirst) {
  ASSERT_TRUE(putNote(memory, queue,
                      ToneNote{.kind = ToneKind::tone, .length = 0x0016, .divisor = 0x04A9}));
  const std::uint32_t base = linearAddress(blockSegment, 0);
  EXPECT_EQ(memory.readByte(base + 0), 1);
  EXPECT_EQ(memory.readByte(base + 1), 0x16);
  EXPECT_EQ(memory.readByte(base + 2), 0x00);
  EXPECT_EQ(memory.readByte(base + 3), 0xA9);
  EXPECT_EQ(memory.readByte(base + 4), 0x04);
}

TEST_F(ToneQueueTest, NotesSplitAcrossTheEndOfTheRingComeBackWhole) {
  // 192 is no multiple of 5: notes wrap at every byte position over a long run.
  for (int i = 0; i < 500; ++i) {
    // Each pass moves both ends of the queue on by ten bytes. With i = 19 the first note starts at
    // offset 190, so its last three bytes land at offsets 0 to 2.
    ASSERT_TRUE(putNote(memory, queue, noteNumber(i)));
    ASSERT_TRUE(putNote(memory, queue, noteNumber(i + 1)));
    ASSERT_EQ(takeNote(memory, queue), noteNumber(i)) << "note " << i;
    ASSERT_EQ(takeNote(memory, queue), noteNumber(i + 1)) << "note " << i + 1;
  }
  // Nothing outside the 192-byte ring was touched.
  for (std::uint16_t offset = ToneQueue::ringBytes; offset < 256; ++offset) {
    EXPECT_EQ(memory.readByte(linearAddress(blockSegment, offset)), 0) << offset;
  }
}

TEST_F(ToneQueueTest, EmptyingForgetsEveryNote) {
  ASSERT_TRUE(putNote(memory, queue, noteNumber(1)));
  ASSERT_TRUE(putNote(memory, queue, noteNumber(2)));
  emptyQueue(queue);
  EXPECT_EQ(takeNote(memory, queue), std::nullopt);
  // The queue must be usable again after emptying, with putting and taking meeting at the same
  // place.
  ASSERT_TRUE(putNote(memory, queue, noteNumber(3)));
  EXPECT_EQ(takeNote(memory, queue), noteNumber(3));
}

}  // namespace
}  // namespace varno
