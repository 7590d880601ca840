/*
 * Runs serial channels through open, send and close against a modelled 8250 UART, with time
 * measured on the machine's clock. PortFixture starts a machine, joins a raw peer to COM1 and puts
 * a recorder in front of the UART's ports, so a test can check both what the driver wrote and what
 * reached the far end. Tests of line waits change the peer's CTS and DSR, directly or by a
 * scheduled event that fires while the driver waits. Where a wait is measured against exact ticks,
 * a TickStandIn is made before the open, because it takes over the BIOS count from that moment.
 */
#include "services/serial/serial_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/files/channels.h"
#include "services/serial/serial_device.h"
#include "sim/raw_peer.h"
#include "tests/serial/serial_machine.h"

namespace varno {
namespace {

using testing::SerialMachine;
using testing::TickStandIn;

constexpr std::uint16_t com1Base = 0x3F8;

// Sits on the UART's ports and keeps every write the driver makes, in order.
class RecordingPorts final : public IoDevice {
 public:
  struct Write {
    std::uint16_t offset;
    std::uint8_t value;
    bool operator==(const Write&) const = default;
  };
  explicit RecordingPorts(Uart8250& uart) : uart_(uart) {}
  std::uint8_t readPort(std::uint16_t port) override { return uart_.readPort(port); }
  void writePort(std::uint16_t port, std::uint8_t value) override {
    // Kept as an offset from the UART's base, so a write to port 0x3FB is recorded as offset 3 and
    // compares directly with the uart:: register names.
    writes.push_back({static_cast<std::uint16_t>(port - uart_.base()), value});
    uart_.writePort(port, value);
  }
  std::uint8_t peekPort(std::uint16_t port) const override { return uart_.peekPort(port); }

  std::vector<Write> writes;

 private:
  Uart8250& uart_;
};

struct PortFixture {
  PortFixture() {
    pc.serialPort(1)->connect(&peer);
    pc.bus.map(com1Base, com1Base + 6, recorder);
  }
  std::uint16_t open(std::string_view options) {
    return machine.errorFrom(
        [&] { openSerialChannel(services, 1, options, 1, 256, ChannelMode::random); });
  }
  // The driver's writes that program the line: from the divisor latch to the last enable.
  std::vector<RecordingPorts::Write> programming() const {
    // Writes before the first line-control write of exactly the divisor latch bit are skipped.
    // Once that write is seen the flag stays set, so whatever follows is kept and an extra write
    // at the end would fail the comparison too.
    std::vector<RecordingPorts::Write> writes;
    bool started = false;
    for (const auto& w : recorder.writes) {
      started = started || (w.offset == uart::lineControl && w.value == uart::divisorLatchAccess);
      if (started) {
        writes.push_back(w);
      }
    }
    return writes;
  }

  // The order of these members matters: the references, the peer and the recorder are all built
  // from the machine. As the machine starts in its own constructor, before the recorder is mapped,
  // start-up writes are not recorded.
  SerialMachine machine;
  Pc& pc = machine.pc;
  Services& services = machine.services;
  sim::RawPeer peer{pc.scheduler, pc.clock(), *pc.serialPort(1)};
  RecordingPorts recorder{*pc.serialPort(1)};
};

// The divisor is 115200 / speed with the fraction dropped, split into two bytes: 110 gives 1047,
// which is 0x0417.
struct SpeedCase {
  std::uint16_t speed;
  std::uint8_t divisorHigh;
  std::uint8_t divisorLow;
};

class SerialPortProgramming : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SerialPortProgramming, WritesTheDivisorHighByteFirstThenTheLowByte) {
  const SpeedCase c = GetParam();
  PortFixture f;
  ASSERT_EQ(f.open(std::to_string(c.speed) + ",N,8,1"), 0);
  using W = RecordingPorts::Write;
  // While the latch bit is set, offsets 0 and 1 are the divisor bytes instead of the data and
  // interrupt-enable registers. The 0x03 clears that bit as it selects 8N1, so interrupts can be
  // enabled only after it.
  const std::vector<W> expected{
      W{uart::lineControl, uart::divisorLatchAccess},
      W{uart::divisorHigh, c.divisorHigh},
      W{uart::divisorLow, c.divisorLow},
      W{uart::lineControl, 0x03},
      W{uart::modemControl, uart::dataTerminalReady | uart::requestToSend | uart::out2},
      W{uart::interruptEnable, uart::receivedDataAvailable | uart::transmitHoldingEmptyInterrupt |
                                   uart::modemStatusInterrupt},
  };
  EXPECT_EQ(f.programming(), expected);
  EXPECT_EQ(f.pc.serialPort(1)->lineSettings().bitRate(), c.speed);
}

INSTANTIATE_TEST_SUITE_P(SpeedTable, SerialPortProgramming,
                         ::testing::Values(SpeedCase{75, 0x06, 0x00}, SpeedCase{110, 0x04, 0x17},
                                           SpeedCase{150, 0x03, 0x00}, SpeedCase{300, 0x01, 0x80},
                                           SpeedCase{600, 0x00, 0xC0}, SpeedCase{1200, 0x00, 0x60},
                                           SpeedCase{1800, 0x00, 0x40}, SpeedCase{2400, 0x00, 0x30},
                                           SpeedCase{4800, 0x00, 0x18}, SpeedCase{9600, 0x00, 0x0C},
                                           SpeedCase{19200, 0x00, 0x06}));

TEST(SerialPortProgramming, LineControlFollowsTheFrameAndRsKeepsRtsOff) {
  struct Case {
    const char* options;
    std::uint8_t lineControl;
    std::uint8_t modemControl;
  };
  // Bits 0-1 hold the data bits less five, 0x04 lengthens the stop, 0x08 turns parity on, 0x10
  // makes it even and 0x20 makes it fixed. So 7E1 is 0x02 + 0x08 + 0x10 = 0x1A. RS takes RTS
  // (0x02) out of the modem control value, 0x0B becoming 0x09.
  for (const Case c : {Case{"2400,N,8,1", 0x03, 0x0B}, Case{"2400,E,7,1", 0x1A, 0x0B},
                       Case{"2400,O,7,2", 0x0E, 0x0B}, Case{"2400,M,7,1", 0x2A, 0x0B},
                       Case{"2400,S,6,1", 0x39, 0x0B}, Case{"2400,N,5,1.5", 0x04, 0x0B},
                       Case{"2400,N,8,1,RS", 0x03, 0x09}}) {
    PortFixture f;
    ASSERT_EQ(f.open(c.options), 0) << c.options;
    EXPECT_EQ(f.pc.peek(com1Base + uart::lineControl), c.lineControl) << c.options;
    EXPECT_EQ(f.pc.peek(com1Base + uart::modemControl), c.modemControl) << c.options;
  }
}

TEST(SerialPortOpen, AByteInFlightAtTheOpenIsDiscardedAtEverySpeed) {
  struct Case {
    const char* options;
    Nanoseconds frame;
  };
  // 300 alone is 7E1 and 75,N,8,2 the longest frame the table allows: 10 and 11 bit times.
  for (const Case c : {Case{"2400,N,8,1", testing::frameTimeAt(48, 10)},
                       Case{"600,N,8,1", testing::frameTimeAt(192, 10)},
                       Case{"300", testing::frameTimeAt(384, 10)},
                       Case{"75,N,8,2", testing::frameTimeAt(1536, 11)}}) {
    PortFixture f;
    // A first open leaves the UART at the speed, so that the peer's byte has its real length.
    ASSERT_EQ(f.open(c.options), 0) << c.options;
    closeAllChannels(f.services);
    f.peer.send("X");  // arrives while the open reads the receive register away
    ASSERT_EQ(f.open(c.options), 0) << c.options;
    f.machine.runFor(2 * c.frame);
    // Shows that the byte did leave the peer; otherwise the empty receive side below would prove
    // nothing.
    EXPECT_EQ(f.peer.transmitter().queued(), 0u) << c.options;
    EXPECT_EQ(bytesWaiting(f.services, 1), 0) << c.options;
  }
}

// The open waits 10000 ms for DSR: 182 ticks of 55 ms (181 give only 9955 ms).
constexpr int dsrTicks = 182;

TEST(SerialPortOpen, WithDsrOffTheOpenTimesOutAfter10000MsMeasuredInTicks) {
  PortFixture f;
  TickStandIn ticks(f.pc);
  f.peer.setLines({.clearToSend = true, .dataSetReady = false});
  // IRQ 4 arrives through vector 0x0C. It is noted before the open to show that a failed open puts
  // the old handler back.
  const FarPtr vector = f.pc.cpu.vector(0x0C);

  EXPECT_EQ(f.open("2400,N,8,1"), 24);

  EXPECT_GE(f.pc.now(), dsrTicks * TimerBios::tickPeriod);
  EXPECT_LT(f.pc.now(), dsrTicks * TimerBios::tickPeriod + 1'000'000);
  EXPECT_EQ(f.machine.biosWord(1), com1Base);
  EXPECT_EQ(f.pc.cpu.vector(0x0C), vector);
  EXPECT_EQ(f.pc.peek(com1Base + uart::modemControl), 0);
  EXPECT_EQ(f.machine.serialBlocksInUse(), 0u);
}

TEST(SerialPortOpen, TheWaitCountsAcrossMidnight) {
  PortFixture f;
  // The count reaches midnight after 100 ticks and goes on from 0 for the other 82, so a wait that
  // simply compared it with a start or end value would go wrong.
  TickStandIn ticks(f.pc, TimerBios::ticksPerDay - 100);
  f.peer.setLines({.clearToSend = true, .dataSetReady = false});
  EXPECT_EQ(f.open("2400,N,8,1"), 24);
  EXPECT_GE(f.pc.now(), dsrTicks * TimerBios::tickPeriod);
  EXPECT_LT(f.pc.now(), dsrTicks * TimerBios::tickPeriod + 1'000'000);
}

TEST(SerialPortOpen, DsrComingOnDuringTheWaitEndsIt) {
  PortFixture f;
  TickStandIn ticks(f.pc);
  f.peer.setLines({.clearToSend = true, .dataSetReady = false});
  const Nanoseconds dsrOn = 3'000'000'000;
  f.pc.scheduler.schedule(dsrOn,
                          [&] { f.peer.setLines({.clearToSend = true, .dataSetReady = true}); });
  EXPECT_EQ(f.open("2400,N,8,1"), 0);
  EXPECT_GE(f.pc.now(), dsrOn);
  // With ticks of about 54.9 ms, the first one after 3 s comes near 3.021 s. The 1 ms margin
  // therefore demands that the wait watches DSR between ticks as well.
  EXPECT_LT(f.pc.now(), dsrOn + 1'000'000);
}

TEST(SerialPortOpen, DsZeroDoesNotWaitForDsr) {
  PortFixture f;
  f.peer.setLines({});
  EXPECT_EQ(f.open("2400,N,8,1,DS0,CS0"), 0);
}

TEST(SerialPortSend, CtsOffForItsWaitIsATimeOutAndTheChannelStaysOpen) {
  PortFixture f;
  TickStandIn ticks(f.pc);
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  // CTS drops only after the open has succeeded, so the time-out below belongs to the send.
  f.peer.setLines({.clearToSend = false, .dataSetReady = true});
  f.pc.platformCall();  // the modem-status interrupt takes the new snapshot
  const Nanoseconds start = f.pc.now();
  EXPECT_EQ(f.machine.errorFrom([&] { sendSerialByte(f.services, 1, 'A'); }), 24);
  // 1000 ms: 19 ticks of 55 ms.
  EXPECT_GE(f.pc.now() - start, 18 * TimerBios::tickPeriod);
  // The first tick may come at any moment after the start, so 19 counted ticks last between 18 and
  // 19 periods.
  EXPECT_LT(f.pc.now() - start, 20 * TimerBios::tickPeriod);
  EXPECT_TRUE(f.services.channels.find(1));
  EXPECT_TRUE(f.peer.received().empty());
}

TEST(SerialPortSend, AWatchedLineGoingOffHoldsTheRingAndComingBackResumesIt) {
  PortFixture f;
  TickStandIn ticks(f.pc);
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  for (const char c : std::string_view("ATM0H1\r")) {
    sendSerialByte(f.services, 1, static_cast<std::uint8_t>(c));
  }
  const Nanoseconds frame = 4'166'666;
  const Nanoseconds now = f.pc.now();
  // One and a half frames in, A has gone, T is halfway out and M is waiting behind it.
  f.pc.scheduler.schedule(now + frame + frame / 2,
                          [&] { f.peer.setLines({.clearToSend = false, .dataSetReady = true}); });
  f.pc.scheduler.schedule(now + 500'000'000,
                          [&] { f.peer.setLines({.clearToSend = true, .dataSetReady = true}); });
  // All seven bytes need only about 29 ms, so whatever is missing after 400 ms is held back by CTS
  // and not by the line rate.
  f.machine.runFor(400'000'000);
  // T was shifting and M waiting in the holding register: what the UART has still goes.
  EXPECT_EQ(f.peer.receivedText(), "ATM");
  f.machine.runFor(200'000'000);
  EXPECT_EQ(f.peer.receivedText(), "ATM0H1\r");
}

TEST(SerialPortSend, AFullTransmitRingWaitsForRoom) {
  PortFixture f;
  // Ten bytes are more than a ring of four and the UART's two places can hold, so the later sends
  // have to wait until bytes go out.
  ASSERT_EQ(f.open("2400,N,8,1,TB4"), 0);
  const std::string text = "0123456789";
  for (const char c : text) {
    sendSerialByte(f.services, 1, static_cast<std::uint8_t>(c));
  }
  f.machine.runFor(100'000'000);
  EXPECT_EQ(f.peer.receivedText(), text);
}

// The close waits for the queued bytes while the lines allow; a transmitter whose interrupt
// never comes is given up a second after the longest line wait (CS1000 by default).
TEST(SerialPortClose, ATransmitterThatStoppedTakingBytesIsGivenUp) {
  PortFixture f;
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  for (const char c : std::string_view("ATM0H1\r")) {
    sendSerialByte(f.services, 1, static_cast<std::uint8_t>(c));
  }
  f.pc.pic.writePort(Pic8259::maskPort, f.pc.pic.mask() | 0x10);  // IRQ 4 lost
  const Nanoseconds start = f.pc.now();
  closeChannel(f.services, 1);
  // One second for the longest line wait plus the extra second; the upper bound leaves 200 ms for
  // the coarseness of ticks.
  EXPECT_GE(f.pc.now() - start, 2'000'000'000u);
  EXPECT_LT(f.pc.now() - start, 2'200'000'000u);
  EXPECT_EQ(f.peer.receivedText(), "AT") << "what the UART held still left";
  EXPECT_FALSE(f.pc.serialPort(1)->modemControl().dataTerminalReady);
}

// The same wait on the machine's own timer tick rather than a stand-in.
TEST(SerialPortOpen, WithDsrOffTheOpenTimesOutOnTheBiosTick) {
  PortFixture f;
  f.peer.setLines({.clearToSend = true, .dataSetReady = false});
  EXPECT_EQ(f.open("2400,N,8,1"), 24);
  // 182 ticks of about 54.925 ms make some 9.996 s, slightly under the nominal 10 s, hence a lower
  // bound below it.
  EXPECT_GE(f.pc.now(), 9'990'000'000u);
  EXPECT_LT(f.pc.now(), 10'100'000'000u);
  EXPECT_EQ(f.machine.biosWord(1), com1Base);
}

}  // namespace
}  // namespace varno
