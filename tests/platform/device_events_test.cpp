// Device events that fall due at the same moment, as after the host process was descheduled.

#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "tests/support/machine.h"

namespace varno {
namespace {

constexpr std::uint16_t com1 = 0x3F8;
constexpr std::uint8_t com1Vector = Pic8259::vectorBase + 4;

// Two bytes land on COM1 at one instant. Each event's interrupt is taken before the next event
// runs, so the handler reads both bytes and the second does not overrun the first.
TEST(DeviceEvents, DueTogetherEachHaveTheirInterruptsTakenFirst) {
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  std::string received;
  pc.cpu.setVector(com1Vector, pc.cpu.registerCode(programCodeSegment, "receive", [&](Registers&) {
    received += static_cast<char>(pc.in(com1 + uart::receiveBuffer));
    pc.out(Pic8259::commandPort, Pic8259::endOfInterrupt);
  }));
  pc.out(com1 + uart::lineControl, 0x03);  // 8 data bits
  pc.out(com1 + uart::interruptEnable, uart::receivedDataAvailable);
  pc.out(com1 + uart::modemControl, uart::out2);
  pc.out(Pic8259::maskPort, static_cast<std::uint8_t>(pc.pic.mask() & ~0x10));
  pc.sti();

  const Nanoseconds due = pc.now() + 1_ms;
  pc.scheduler.schedule(due, [&] { pc.serialPort(1)->receiveByte('A'); });
  pc.scheduler.schedule(due, [&] { pc.serialPort(1)->receiveByte('B'); });
  pc.busyLoop(8000);  // 2 ms

  EXPECT_EQ(received, "AB");
  EXPECT_FALSE(pc.peek(com1 + uart::lineStatus) & uart::overrunError);
}

}  // namespace
}  // namespace varno
