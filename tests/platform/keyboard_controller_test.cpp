// The keyboard controller through port 60h and IRQ 1: one byte presented at a time, the next
// after the acknowledge, and a bounded wait for the rest.

#include "platform/hw/keyboard_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/device_bench.h"

namespace varno {
namespace {

constexpr int keyboardIrq = 1;

struct KeyboardBench {
  KeyboardBench() {
    bench.lines[keyboardIrq].listen([this](bool high) { edges += high ? 1 : 0; });
  }

  test::DeviceBench bench;
  int inputs = 0;
  int edges = 0;
  KeyboardController keyboard{bench.bus, bench.lines[keyboardIrq], [this] { ++inputs; }};
};

TEST(KeyboardController, EachByteIsPresentedWithItsOwnEdgeAfterTheLastWasTaken) {
  KeyboardBench k;
  k.keyboard.receiveScanCode(0x1E);
  k.keyboard.receiveScanCode(0x9E);
  EXPECT_EQ(k.bench.in(KeyboardController::dataPort), 0x1E);
  EXPECT_EQ(k.edges, 1);
  EXPECT_EQ(k.keyboard.bytesWaiting(), 1u);
  EXPECT_EQ(k.inputs, 2) << "every byte wakes a spinning machine";

  k.keyboard.acknowledge();
  EXPECT_EQ(k.bench.in(KeyboardController::dataPort), 0x9E);
  EXPECT_EQ(k.edges, 2);

  k.keyboard.acknowledge();
  EXPECT_FALSE(k.bench.lines[keyboardIrq].high()) << "nothing left to present";
  k.keyboard.acknowledge();  // a second pulse with nothing presented changes nothing
  EXPECT_EQ(k.edges, 2);
}

TEST(KeyboardController, BytesBeyondTheKeyboardsBufferAreDropped) {
  KeyboardBench k;
  for (std::size_t i = 0; i < KeyboardController::bufferSize + 10; ++i) {
    k.keyboard.receiveScanCode(static_cast<std::uint8_t>(i));
  }
  EXPECT_EQ(k.keyboard.bytesWaiting(), KeyboardController::bufferSize)
      << "one presented, a full buffer waiting, the rest gone";
}

}  // namespace
}  // namespace varno
