// The interrupt controller through its ports and input lines: what it latches, what the CPU
// gets when it acknowledges, and what an end-of-interrupt releases.

#include "platform/hw/pic8259.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/device_bench.h"

namespace varno {
namespace {

constexpr std::uint8_t readRequests = 0x0A;
constexpr std::uint8_t readInService = 0x0B;

class PicTest : public ::testing::Test {
 protected:
  PicTest() { bench.out(Pic8259::maskPort, 0x00); }

  // One device's output on IRQ `irq`.
  InterruptOutput& output(int irq) {
    auto& slot = outputs[static_cast<std::size_t>(irq)];
    if (!slot) {
      slot.emplace(pic.input(irq));
    }
    return *slot;
  }
  void raise(int irq) { output(irq).set(true); }
  std::uint8_t requestRegister() {
    bench.out(Pic8259::commandPort, readRequests);
    return bench.in(Pic8259::commandPort);
  }
  std::uint8_t inServiceRegister() {
    bench.out(Pic8259::commandPort, readInService);
    return bench.in(Pic8259::commandPort);
  }
  void endOfInterrupt() { bench.out(Pic8259::commandPort, Pic8259::endOfInterrupt); }

  test::DeviceBench bench;
  Pic8259 pic{bench.bus};
  std::array<std::optional<InterruptOutput>, Pic8259::inputCount> outputs;
};

TEST_F(PicTest, ARisingEdgeIsLatchedAndTheAcknowledgeMovesItInService) {
  raise(4);
  EXPECT_EQ(requestRegister(), 0x10);
  EXPECT_EQ(inServiceRegister(), 0x00);

  EXPECT_EQ(pic.acknowledge(), 4);
  EXPECT_EQ(requestRegister(), 0x00);
  EXPECT_EQ(inServiceRegister(), 0x10);
  // The line is still high, but edge-triggered: no second request without a new edge.
  endOfInterrupt();
  EXPECT_EQ(pic.acknowledge(), -1);
  output(4).pulse();
  EXPECT_EQ(pic.acknowledge(), 4);
}

TEST_F(PicTest, ALineThatFallsBeforeTheAcknowledgeWithdrawsItsRequest) {
  raise(3);
  output(3).set(false);
  EXPECT_EQ(requestRegister(), 0x00);
  EXPECT_EQ(pic.acknowledge(), -1);
}

TEST_F(PicTest, AMaskedRequestWaitsInTheRequestRegisterUntilUnmasked) {
  bench.out(Pic8259::maskPort, 0x08);
  EXPECT_EQ(bench.in(Pic8259::maskPort), 0x08);
  raise(3);
  EXPECT_EQ(requestRegister(), 0x08);
  EXPECT_EQ(pic.acknowledge(), -1);

  bench.out(Pic8259::maskPort, 0x00);
  EXPECT_EQ(pic.acknowledge(), 3);
}

TEST_F(PicTest, TheLowestNumberedRequestIsTakenFirst) {
  raise(4);
  raise(3);
  raise(1);
  EXPECT_EQ(pic.acknowledge(), 1);
  endOfInterrupt();
  EXPECT_EQ(pic.acknowledge(), 3);
  endOfInterrupt();
  EXPECT_EQ(pic.acknowledge(), 4);
}

// IRQ 4 is taken, then IRQ 0 interrupts its handler: the end-of-interrupt of the inner handler
// must end IRQ 0, not IRQ 4, or IRQ 4's handler would run on with its level already ended.
TEST_F(PicTest, EndOfInterruptEndsTheHighestLevelInService) {
  raise(4);
  EXPECT_EQ(pic.acknowledge(), 4);
  raise(0);
  EXPECT_EQ(pic.acknowledge(), 0) << "a higher level interrupts a lower one in service";
  EXPECT_EQ(pic.inService(), 0x11);

  endOfInterrupt();
  EXPECT_EQ(pic.inService(), 0x10) << "IRQ 0 ended, IRQ 4 still in service";
  endOfInterrupt();
  EXPECT_EQ(pic.inService(), 0x00);
}

// While IRQ 1 is in service, requests on IRQ 1 and below wait for its end-of-interrupt; a
// higher one does not.
TEST_F(PicTest, ALevelInServiceBlocksItselfAndLowerLevels) {
  raise(1);
  EXPECT_EQ(pic.acknowledge(), 1);
  output(1).set(false);
  output(1).set(true);
  raise(4);
  EXPECT_EQ(pic.pendingRequest(), std::nullopt) << "IRQ 1 again and IRQ 4 wait";
  EXPECT_EQ(pic.acknowledge(), -1);

  raise(0);
  EXPECT_EQ(pic.acknowledge(), 0) << "IRQ 0 is above the level in service";
  endOfInterrupt();
  EXPECT_EQ(pic.pendingRequest(), std::nullopt) << "IRQ 1 is still in service";

  endOfInterrupt();
  EXPECT_EQ(pic.acknowledge(), 1) << "the waiting IRQ 1 comes first";
  endOfInterrupt();
  EXPECT_EQ(pic.acknowledge(), 4);
}

// The request and in-service registers as the program reads them through OCW3.
TEST_F(PicTest, TheCommandPortReadsTheRegisterLastSelected) {
  raise(3);
  ASSERT_EQ(pic.acknowledge(), 3);
  raise(4);
  EXPECT_EQ(requestRegister(), 0x10);
  EXPECT_EQ(inServiceRegister(), 0x08);
  EXPECT_EQ(bench.in(Pic8259::commandPort), 0x08) << "the selection stays until changed";
}

TEST_F(PicTest, TwoOutputsOnOneLineRequestOnlyWhenTheLineRises) {
  InterruptOutput first(pic.input(5));
  InterruptOutput second(pic.input(5));
  first.set(true);
  ASSERT_EQ(pic.acknowledge(), 5);
  endOfInterrupt();

  // The line is already high: the second card's edge never reaches the controller.
  second.set(true);
  EXPECT_EQ(pic.acknowledge(), -1);
  first.set(false);
  EXPECT_TRUE(pic.input(5).high());
  second.set(false);
  EXPECT_FALSE(pic.input(5).high());
  second.set(true);
  EXPECT_EQ(pic.acknowledge(), 5);
}

}  // namespace
}  // namespace varno
