#include "platform/hw/pic8259.h"

#include <gtest/gtest.h>

namespace varno {
namespace {

constexpr std::uint8_t allUnmasked = 0x00;

// A controller with every line unmasked and requests raised, lowest priority first.
Pic8259 withRequests(std::initializer_list<int> levels) {
  Pic8259 pic;
  pic.writePort(Pic8259::maskPort, allUnmasked);
  for (const int level : levels) {
    pic.setLine(level, true);
  }
  return pic;
}

// IRQ 4 is taken, then IRQ 0 interrupts its handler: the end-of-interrupt of the inner handler
// must end IRQ 0, not IRQ 4, or IRQ 4's handler would run on with its level already ended.
TEST(Pic8259, EndOfInterruptEndsTheHighestLevelInService) {
  Pic8259 pic = withRequests({4});
  EXPECT_EQ(pic.acknowledge(), 4);
  pic.setLine(0, true);
  EXPECT_EQ(pic.acknowledge(), 0) << "a higher level interrupts a lower one in service";
  EXPECT_EQ(pic.inService(), 0x11);

  pic.writePort(Pic8259::commandPort, Pic8259::endOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x10) << "IRQ 0 ended, IRQ 4 still in service";
  pic.writePort(Pic8259::commandPort, Pic8259::endOfInterrupt);
  EXPECT_EQ(pic.inService(), 0x00);
}

// While IRQ 1 is in service, requests on IRQ 1 and below wait for its end-of-interrupt; a
// higher one does not.
TEST(Pic8259, ALevelInServiceBlocksItselfAndLowerLevels) {
  Pic8259 pic = withRequests({1});
  EXPECT_EQ(pic.acknowledge(), 1);
  pic.setLine(1, false);
  pic.setLine(1, true);
  pic.setLine(4, true);
  EXPECT_EQ(pic.pendingRequest(), std::nullopt) << "IRQ 1 again and IRQ 4 wait";
  EXPECT_EQ(pic.acknowledge(), -1);

  pic.setLine(0, true);
  EXPECT_EQ(pic.acknowledge(), 0) << "IRQ 0 is above the level in service";
  pic.writePort(Pic8259::commandPort, Pic8259::endOfInterrupt);
  EXPECT_EQ(pic.pendingRequest(), std::nullopt) << "IRQ 1 is still in service";

  pic.writePort(Pic8259::commandPort, Pic8259::endOfInterrupt);
  EXPECT_EQ(pic.acknowledge(), 1) << "the waiting IRQ 1 comes first";
  pic.writePort(Pic8259::commandPort, Pic8259::endOfInterrupt);
  EXPECT_EQ(pic.acknowledge(), 4);
}

}  // namespace
}  // namespace varno
