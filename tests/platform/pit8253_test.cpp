#include "platform/hw/pit8253.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/machine.h"

namespace varno {
namespace {

struct PeekCase {
  const char* what;
  std::uint8_t controlWord;          // channel 0, mode 2, with this access
  std::vector<std::uint8_t> counts;  // the bytes written to the counter
  bool latch;                        // a latch command before the reads
  std::vector<std::uint8_t> reads;   // what the reads return, in order
};

// Traces and tests look at a counter with peek; it must show the byte that the next read will
// return: latched or running, low or high as the access mode and the reads so far select. No
// machine time passes between the reads here, so the running count stays at the divisor.
TEST(Pit8253, APeekShowsTheByteTheNextReadReturns) {
  const PeekCase cases[] = {
      {"low then high, latched", 0x34, {0x34, 0x12}, true, {0x34, 0x12, 0x34, 0x12}},
      {"low then high, running", 0x34, {0x34, 0x12}, false, {0x34, 0x12, 0x34}},
      {"low byte only", 0x14, {0x34}, true, {0x34, 0x34}},
      {"high byte only", 0x24, {0x12}, false, {0x12, 0x12}},
  };
  for (const PeekCase& c : cases) {
    testing::TestMachine machine;
    Pit8253& timer = machine.pc.pit;
    timer.writePort(Pit8253::controlPort, c.controlWord);
    for (const std::uint8_t count : c.counts) {
      timer.writePort(Pit8253::counter0Port, count);
    }
    if (c.latch) {
      timer.writePort(Pit8253::controlPort, 0x00);
    }
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(timer.peekPort(Pit8253::counter0Port), c.reads[i]) << c.what << ", read " << i;
      EXPECT_EQ(timer.readPort(Pit8253::counter0Port), c.reads[i]) << c.what << ", read " << i;
    }
  }
}

}  // namespace
}  // namespace varno
