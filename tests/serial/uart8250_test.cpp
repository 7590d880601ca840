/*
 * Drives one 8250 UART through port accesses on a bench with a virtual clock and checks three
 * sides of it: its registers, its interrupt line, and what the far end and the serial recorder
 * were told. Tests use read and write where the access should have its effect and take machine
 * time, and peek where the state must stay as it is. Outgoing bytes arrive only once runUntil has
 * moved the clock on; incoming bytes and modem lines are set directly on the UART. The last two
 * tests build their own port and recorder, as they check a record from its first entry.
 */
#include "platform/hw/uart8250.h"

#include <gtest/gtest.h>

#include <vector>

#include "report/serial_recorder.h"
#include "tests/support/device_bench.h"

namespace varno {
namespace {

constexpr std::uint16_t base = 0x3F8;
constexpr int irq = 4;

// A far end that records what the UART tells it.
class RecordingLine final : public SerialLine {
 public:
  struct Sent {
    Nanoseconds at;
    std::uint8_t byte;
  };
  // Calls are kept in the order they came, so an index into these vectors is the position of the
  // event.
  void byteSent(Nanoseconds at, std::uint8_t byte) override { sent.push_back({at, byte}); }
  void modemControlChanged(Nanoseconds, const ModemControl& control) override {
    controls.push_back(control);
  }
  void lineSettingsChanged(Nanoseconds, const LineSettings& s) override { settings.push_back(s); }

  std::vector<Sent> sent;
  std::vector<ModemControl> controls;
  std::vector<LineSettings> settings;
};

class UartTest : public ::testing::Test {
 protected:
  UartTest() { uart.connect(&line); }

  // The register is read first, then the clock moves on 250 ns, and events that fall due in that
  // time run before this returns.
  std::uint8_t read(std::uint16_t offset) {
    return bench.in(static_cast<std::uint16_t>(base + offset));
  }
  std::uint8_t peek(std::uint16_t offset) const {
    return bench.peek(static_cast<std::uint16_t>(base + offset));
  }
  void write(std::uint16_t offset, std::uint8_t value) {
    bench.out(static_cast<std::uint16_t>(base + offset), value);
  }
  // 2400 bit/s (divisor 48 = 0030h), 8 data bits, no parity, 1 stop bit.
  void program2400N81() {
    write(uart::lineControl, uart::divisorLatchAccess);
    write(uart::divisorHigh, 0x00);
    write(uart::divisorLow, 0x30);
    // Clears the divisor latch bit and sets 8N1 in one write. The four writes take 1000 ns
    // together, so a test that needs a start time takes it after this call.
    write(uart::lineControl, 0x03);
  }
  void runUntil(Nanoseconds at) { bench.runUntil(at); }
  bool interruptLine() const { return bench.lines[irq].high(); }

  // Declaration order matters: the UART is built from the bench's parts and the recorder from the
  // UART. The constructor body runs after all of them, so the line exists when it is connected.
  test::DeviceBench bench;
  Uart8250 uart{bench.bus, base, bench.lines[irq], bench.scheduler, bench.clock};
  RecordingLine line;
  report::SerialRecorder recorder{uart};
};

// 8N1 is 10 bit times: 10 x 48 / 115200 s.
constexpr Nanoseconds frame2400 = 4'166'666;

TEST_F(UartTest, DivisorLatchTakesHighAndLowBytesAndTheFarEndHearsOnlyTheFinishedFrame) {
  program2400N81();
  // Four register writes give one notice, as the far end is not told of half-set divisors. ASSERT
  // stops the test here if the vector is too short to index.
  ASSERT_EQ(line.settings.size(), 1u);
  EXPECT_EQ(line.settings[0].divisor, 48u);
  EXPECT_EQ(line.settings[0].bitRate(), 2400u);
  EXPECT_EQ(line.settings[0].dataBits, 8);
  EXPECT_EQ(line.settings[0].parity, Parity::none);
  // 480 / 115200 s is 4,166,666.67 ns, and the fraction is dropped.
  EXPECT_EQ(line.settings[0].frameTime(), frame2400);

  // 75 bit/s needs the high byte: divisor 1536 = 0600h.
  write(uart::lineControl, uart::divisorLatchAccess);
  write(uart::divisorHigh, 0x06);
  write(uart::divisorLow, 0x00);
  // The latch has to be looked at before the next line control write: once bit 7 is clear, the
  // same two offsets show the ordinary data and interrupt enable registers.
  EXPECT_EQ(peek(uart::divisorHigh), 0x06);
  EXPECT_EQ(peek(uart::divisorLow), 0x00);
  write(uart::lineControl, 0x1A);  // 7 data bits, even parity, 1 stop bit
  ASSERT_EQ(line.settings.size(), 2u);
  // 115200 / 1536 = 75.
  EXPECT_EQ(line.settings[1].bitRate(), 75u);
  EXPECT_EQ(line.settings[1].parity, Parity::even);
  EXPECT_EQ(line.settings[1].dataBits, 7);
}

TEST_F(UartTest, FrameLengthsFollowDataParityAndStopBits) {
  struct Case {
    std::uint8_t lineControl;
    std::uint32_t halfBits;  // twice the bits of one frame
  };
  // Half bits keep the 1.5 stop bits of 0x04 whole: 1 start + 5 data + 1.5 stop = 7.5 bits, so 15.
  // The longest, 0x3F, is 1 start + 8 data + 1 parity + 2 stop = 12 bits, so 24.
  for (const Case c : {Case{0x03, 20}, Case{0x00, 14}, Case{0x04, 15}, Case{0x07, 22},
                       Case{0x0B, 22}, Case{0x3F, 24}}) {
    write(uart::lineControl, c.lineControl);
    // No test step writes a divisor here, and the expected length counts it as 65536. For 0x03
    // that is 20 x 65536 / 230400 s, about 5.69 s. Widening halfBits to Nanoseconds first keeps
    // the product from overflowing 32 bits.
    EXPECT_EQ(uart.lineSettings().frameTime(),
              Nanoseconds{c.halfBits} * 65536 * 1'000'000'000 / (2 * 115200))
        << std::hex << int{c.lineControl};
  }
}

TEST_F(UartTest, BytesLeaveOneFrameApartAndTheRecordKeepsTheirTimes) {
  program2400N81();
  // Taken before the write, because the bench hands the byte to the UART first and only then lets
  // the 250 ns pass. The frame therefore starts exactly at this time.
  const Nanoseconds start = bench.now();
  write(uart::transmitHolding, 'A');  // straight to the shift register
  EXPECT_TRUE(peek(uart::lineStatus) & uart::transmitHoldingEmpty);
  EXPECT_FALSE(peek(uart::lineStatus) & uart::transmitterEmpty);
  write(uart::transmitHolding, 'T');  // waits in the holding register
  EXPECT_FALSE(peek(uart::lineStatus) & uart::transmitHoldingEmpty);
  runUntil(start + 3 * frame2400);

  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(line.sent[0].byte, 'A');
  EXPECT_EQ(line.sent[0].at, start + frame2400);
  EXPECT_EQ(line.sent[1].byte, 'T');
  // The waiting byte follows with no gap, so its end is exactly two frames from the start and not
  // two frames plus access times.
  EXPECT_EQ(line.sent[1].at, start + 2 * frame2400);
  ASSERT_EQ(recorder.sent().size(), 2u);
  EXPECT_EQ(recorder.sent()[1].at, line.sent[1].at);
  EXPECT_EQ(peek(uart::lineStatus) & (uart::transmitHoldingEmpty | uart::transmitterEmpty),
            uart::transmitHoldingEmpty | uart::transmitterEmpty);
}

TEST_F(UartTest, CausesAreShownInPriorityOrderAndEachGoesAsItsRegisterIsRead) {
  program2400N81();
  // Enables all four causes. OUT2 stays off, which does not matter here: it gates the line to the
  // PIC, not what the identification register shows.
  write(uart::interruptEnable, 0x0F);
  uart.setModemInputs(ModemInputs{.dataSetReady = true});
  uart.receiveByte('x', ReceiveErrors{.framing = true});

  EXPECT_EQ(read(uart::interruptIdentification), uart::receiverLineStatusCause);
  EXPECT_EQ(read(uart::lineStatus) & uart::lineErrorMask, uart::framingError);
  EXPECT_EQ(read(uart::interruptIdentification), uart::receivedDataCause);
  EXPECT_EQ(read(uart::receiveBuffer), 'x');
  // The transmitter cause has been pending since the enable write. The two earlier identification
  // reads showed higher causes and so left it in place.
  EXPECT_EQ(read(uart::interruptIdentification), uart::transmitHoldingEmptyCause);
  // Reading IIR while it shows the transmitter cause takes that cause away.
  EXPECT_EQ(read(uart::interruptIdentification), uart::modemStatusCause);
  EXPECT_EQ(read(uart::modemStatus), uart::dataSetReady | uart::deltaDataSetReady);
  EXPECT_EQ(read(uart::interruptIdentification), uart::noInterruptPending);
}

TEST_F(UartTest, EnablingTheTransmitterCauseWithAnEmptyRegisterRaisesIt) {
  write(uart::interruptEnable, uart::transmitHoldingEmptyInterrupt);
  // Peeked, not read, since a read would take the cause away and the later checks could not tell
  // whether the writes had changed it.
  EXPECT_EQ(peek(uart::interruptIdentification), uart::transmitHoldingEmptyCause);
  write(uart::transmitHolding, 'a');  // moves on at once: the register is empty again
  EXPECT_EQ(peek(uart::interruptIdentification), uart::transmitHoldingEmptyCause);
  write(uart::transmitHolding, 'b');  // now it waits behind 'a'
  EXPECT_EQ(peek(uart::interruptIdentification), uart::noInterruptPending);
}

TEST_F(UartTest, Out2GatesTheInterruptLineToThePic) {
  write(uart::interruptEnable, uart::receivedDataAvailable);
  uart.receiveByte('x');
  EXPECT_FALSE(interruptLine());
  write(uart::modemControl, uart::out2);
  EXPECT_TRUE(interruptLine());
  // The value is not needed; the read takes the received data cause away, and the line drops with
  // it.
  read(uart::receiveBuffer);
  EXPECT_FALSE(interruptLine());
  // Loopback keeps OUT2 inside the chip.
  uart.receiveByte('y');
  write(uart::modemControl, uart::out2 | uart::loopback);
  EXPECT_FALSE(interruptLine());
}

TEST_F(UartTest, AByteNotReadBeforeTheNextArrivesIsAnOverrun) {
  program2400N81();
  uart.receiveByte('1');
  uart.receiveByte('2');
  EXPECT_EQ(peek(uart::lineStatus) & (uart::dataReady | uart::overrunError),
            uart::dataReady | uart::overrunError);
  // The second byte has replaced the first. Reading it leaves the overrun bit set; the line status
  // read that follows shows the bit once and clears it.
  EXPECT_EQ(read(uart::receiveBuffer), '2');
  EXPECT_EQ(read(uart::lineStatus) & uart::overrunError, uart::overrunError);
  EXPECT_EQ(peek(uart::lineStatus) & uart::lineErrorMask, 0);
}

TEST_F(UartTest, BreakLoadsAZeroByteWithTheBreakBit) {
  uart.receiveBreak();
  EXPECT_EQ(read(uart::lineStatus) & (uart::breakInterrupt | uart::dataReady),
            uart::breakInterrupt | uart::dataReady);
  EXPECT_EQ(read(uart::receiveBuffer), 0);
}

TEST_F(UartTest, ReceivedBytesKeepOnlyTheirDataBitsAndTheRecordWhatTheFarEndSent) {
  write(uart::lineControl, 0x02);  // 7 data bits
  uart.receiveByte(0xC1);
  // 0xC1 & 0x7F = 0x41: the register loses the top bit, while the record below keeps the byte as
  // sent.
  EXPECT_EQ(read(uart::receiveBuffer), 0x41);
  ASSERT_EQ(recorder.received().size(), 1u);
  EXPECT_EQ(recorder.received()[0].byte, 0xC1);
}

TEST_F(UartTest, PeekingChangesNothing) {
  program2400N81();
  uart.receiveByte('x', ReceiveErrors{.parity = true});
  uart.setModemInputs(ModemInputs{.clearToSend = true});
  // The second round is the real check: a peek that cleared a flag or took the byte would pass the
  // first round and fail here.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(peek(uart::lineStatus) & (uart::dataReady | uart::parityError),
              uart::dataReady | uart::parityError);
    EXPECT_EQ(peek(uart::receiveBuffer), 'x');
    EXPECT_EQ(peek(uart::modemStatus), uart::clearToSend | uart::deltaClearToSend);
  }
}

TEST_F(UartTest, ModemStatusDeltasFollowEdgesAndRingIndicatorItsTrailingEdge) {
  uart.setModemInputs(ModemInputs{.clearToSend = true, .ringIndicator = true});
  // The ring indicator has just come on, which sets its level but no delta bit. This read also
  // clears the deltas, so the next one shows only the second change.
  EXPECT_EQ(read(uart::modemStatus),
            uart::clearToSend | uart::ringIndicator | uart::deltaClearToSend);
  uart.setModemInputs(ModemInputs{.dataCarrierDetect = true});
  // Clear to send went off, ringing ended and carrier came on: three change bits, but only carrier
  // is left as a level.
  EXPECT_EQ(read(uart::modemStatus), uart::dataCarrierDetect | uart::deltaClearToSend |
                                         uart::trailingEdgeRingIndicator |
                                         uart::deltaDataCarrierDetect);
  EXPECT_EQ(read(uart::modemStatus), uart::dataCarrierDetect);
}

TEST_F(UartTest, APortWithNothingConnectedReadsItsModemLinesOff) {
  uart.setModemInputs(ModemInputs{true, true, true, false});
  uart.connect(nullptr);
  // The mask keeps the four line levels and leaves out the change bits in the low half.
  EXPECT_EQ(peek(uart::modemStatus) & 0xF0, 0);
}

TEST_F(UartTest, ControlChangesAreRecordedWithTheirTimesAndReachTheFarEnd) {
  write(uart::modemControl, uart::dataTerminalReady);
  const Nanoseconds dtrOn = bench.now();
  write(uart::modemControl, uart::dataTerminalReady | uart::out1);  // OUT1 is not recorded
  // 0x0B is DTR, RTS and OUT2. OUT1 goes off in the same write.
  write(uart::modemControl, 0x0B);
  write(uart::modemControl, 0x00);

  const auto& changes = recorder.controlChanges();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_TRUE(changes[0].dataTerminalReady);
  EXPECT_FALSE(changes[0].requestToSend);
  // The change is stamped when the port is written, before the access time passes, so it cannot be
  // later than dtrOn.
  EXPECT_LE(changes[0].at, dtrOn);
  EXPECT_TRUE(changes[1].dataTerminalReady && changes[1].requestToSend && changes[1].out2);
  EXPECT_FALSE(changes[2].dataTerminalReady || changes[2].requestToSend || changes[2].out2);
  EXPECT_LT(changes[1].at, changes[2].at);
  // The far end hears all four writes, including the one that only turned OUT1 on and that the
  // record leaves out.
  ASSERT_EQ(line.controls.size(), 4u);
  EXPECT_TRUE(line.controls[1].out1);
}

TEST_F(UartTest, LoopbackSendsToItsOwnReceiverAndMirrorsItsOutputs) {
  program2400N81();
  write(uart::modemControl, uart::loopback | uart::dataTerminalReady | uart::requestToSend);
  // Inside the chip RTS comes back as CTS and DTR as DSR.
  EXPECT_EQ(peek(uart::modemStatus) & 0xF0, uart::clearToSend | uart::dataSetReady);
  EXPECT_FALSE(uart.modemControl().dataTerminalReady);  // the line sees nothing
  const Nanoseconds start = bench.now();
  write(uart::transmitHolding, 'L');
  runUntil(start + 2 * frame2400);
  EXPECT_EQ(read(uart::receiveBuffer), 'L');
  EXPECT_TRUE(line.sent.empty());
  EXPECT_TRUE(recorder.sent().empty());
  EXPECT_TRUE(recorder.received().empty());
}

// As the far end set them: the first setting even where it is what the lines read before, then
// only changes.
TEST_F(UartTest, TheRecordHasTheModemLinesFirstAndAtEachChange) {
  const ModemInputs off{};
  const ModemInputs ready{.clearToSend = true, .dataSetReady = true, .dataCarrierDetect = true};
  const ModemInputs ringing{.ringIndicator = true};
  struct Case {
    const char* name;
    std::vector<ModemInputs> set;
    std::vector<ModemInputs> recorded;
  };
  const std::vector<Case> cases{
      {"all off first", {off, off, ready}, {off, ready}},
      {"repeats", {ready, ready, ringing, ringing, ready}, {ready, ringing, ready}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Uart8250 port{bench.bus, 0x2F8, bench.lines[3], bench.scheduler, bench.clock};
    report::SerialRecorder record{port};
    std::vector<Nanoseconds> setAt;
    for (const ModemInputs& inputs : c.set) {
      setAt.push_back(bench.now());
      port.setModemInputs(inputs);
      // Spaces the settings 1 ms apart, so the time check below can tell the first setting from a
      // repeat of it.
      runUntil(bench.now() + 1_ms);
    }
    ASSERT_EQ(record.inputChanges().size(), c.recorded.size());
    for (std::size_t i = 0; i < c.recorded.size(); ++i) {
      EXPECT_EQ(record.inputChanges()[i].inputs, c.recorded[i]) << i;
    }
    EXPECT_EQ(record.inputChanges()[0].at, setAt[0]);
  }
}

// A far end that flaps its lines without end: the first changes are kept, the rest counted,
// and a repeat is no change there either.
TEST_F(UartTest, TheRecordKeepsTheFirstModemLineChangesAndCountsTheRest) {
  const ModemInputs off{};
  const ModemInputs ready{.clearToSend = true, .dataSetReady = true, .dataCarrierDetect = true};
  Uart8250 port{bench.bus, 0x2F8, bench.lines[3], bench.scheduler, bench.clock};
  report::SerialRecorder record{port};
  constexpr std::size_t extra = 25;
  const std::size_t flaps = report::SerialRecorder::longestInputChanges + extra;
  for (std::size_t i = 0; i < flaps; ++i) {
    // Each state is set twice, and the second call must count neither as kept nor as dropped;
    // otherwise the dropped count would exceed extra.
    port.setModemInputs(i % 2 == 0 ? ready : off);
    port.setModemInputs(i % 2 == 0 ? ready : off);
  }
  ASSERT_EQ(record.inputChanges().size(), report::SerialRecorder::longestInputChanges);
  // Odd positions are off, so the last one kept is off only while longestInputChanges is even.
  EXPECT_EQ(record.inputChanges().back().inputs, off);
  EXPECT_EQ(record.inputChangesDropped(), extra);
}

}  // namespace
}  // namespace varno
