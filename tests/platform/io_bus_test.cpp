// The I/O space and the interrupt lines that devices are handed.

#include "platform/hw/io_bus.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/hw/interrupt_line.h"
#include "platform/pc.h"
#include "tests/support/machine.h"

namespace varno {
namespace {

// A device that answers every read with the port's low byte and remembers what was written.
class EchoDevice final : public IoDevice {
 public:
  std::uint8_t readPort(std::uint16_t port) override { return peekPort(port); }
  void writePort(std::uint16_t port, std::uint8_t value) override {
    written.push_back({port, value});
  }
  std::uint8_t peekPort(std::uint16_t port) const override {
    return static_cast<std::uint8_t>(port & 0xFF);
  }
  std::vector<std::pair<std::uint16_t, std::uint8_t>> written;
};

TEST(IoBus, OnlyTheMappedRangeAnswersAndTheRestFloatsHigh) {
  IoBus bus;
  EchoDevice device;
  bus.map(0x300, 0x307, device);

  EXPECT_EQ(bus.read(0x300), 0x00);
  EXPECT_EQ(bus.read(0x307), 0x07);
  EXPECT_EQ(bus.read(0x2FF), 0xFF);
  EXPECT_EQ(bus.read(0x308), 0xFF);
  EXPECT_EQ(bus.peek(0xFFFF), 0xFF) << "beyond the decoded space";

  bus.write(0x308, 0x55);  // nobody there
  bus.write(0x301, 0xAA);
  ASSERT_EQ(device.written.size(), 1u);
  EXPECT_EQ(device.written[0], std::make_pair(std::uint16_t{0x301}, std::uint8_t{0xAA}));
}

TEST(InterruptLine, ListenersHearEachChangeOfTheCombinedLevel) {
  InterruptLine line;
  std::vector<bool> heard;
  line.listen([&](bool high) { heard.push_back(high); });
  {
    InterruptOutput card(line);
    InterruptOutput other(line);
    card.set(true);
    other.set(true);
    card.set(true);  // no change
    card.set(false);
    other.pulse();  // low, then high again: an edge
    other.set(false);
    card.set(true);
  }  // a card that goes lowers its output
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_FALSE(line.high());
}

TEST(PcBus, ASerialPortTheMachineLacksIsNotOnTheBus) {
  PcConfig config;
  config.serialPorts[1].reset();
  testing::TestMachine machine({.config = config});
  Pc& pc = machine.pc;

  ASSERT_NE(pc.serialPort(1), nullptr);
  EXPECT_EQ(pc.serialPort(2), nullptr);
  for (std::uint16_t port = 0x2F8; port <= 0x2FF; ++port) {
    pc.out(port, 0x00);
    EXPECT_EQ(pc.in(port), 0xFF) << std::hex << port;
  }
  EXPECT_EQ(pc.memory.readWord(0x402), 0) << "the BIOS lists no COM2";
  EXPECT_EQ(pc.in(0x3FC), 0x00) << "COM1's modem control, there and clear";
}

}  // namespace
}  // namespace varno
