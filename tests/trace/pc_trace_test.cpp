// The timing trace of a machine driven through its ports: what each pin did and when, in time
// order in the file although received frames are reported only once they have ended.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/bios/timer_bios.h"
#include "platform/hw/serial_line.h"
#include "tests/support/machine.h"
#include "tests/support/vcd_reader.h"
#include "trace/pc_trace.h"
#include "trace/stream_output.h"

namespace varno::trace {
namespace {

using testing::readVcd;
using testing::VcdFile;

constexpr std::uint16_t com1 = 0x3F8;
// 2400 bit/s: divisor 48, a bit 416666.7 ns, a frame of ten bits 4166666 ns.
constexpr std::uint16_t divisor2400 = 48;
constexpr double bit2400Ns = 1e9 / 2400;
constexpr std::uint8_t frame8N1 = 0x03;
// The tick of the file's timescale.
constexpr Nanoseconds tick = VcdWriter::tick;

PcConfig onlyCom1() {
  PcConfig config;
  config.serialPorts[1].reset();
  return config;
}

class PcTraceTest : public ::testing::Test {
 protected:
  explicit PcTraceTest(PcConfig config = onlyCom1()) : machine_({.config = config}) {
    trace_.attach(pc());
  }

  Pc& pc() { return machine_.pc; }
  void runFor(Nanoseconds duration) { machine_.runFor(duration); }
  void programPort(std::uint16_t divisor, std::uint8_t lineControl) {
    pc().out(com1 + 3, 0x80);
    pc().out(com1, static_cast<std::uint8_t>(divisor & 0xFF));
    pc().out(com1 + 1, static_cast<std::uint8_t>(divisor >> 8));
    pc().out(com1 + 3, lineControl);
  }
  VcdFile finished() {
    trace_.finish(pc().now());
    return readVcd(text_.str());
  }

  testing::TestMachine machine_;
  std::ostringstream text_;
  StreamOutput output_{text_};
  PcTrace trace_{output_, TraceHeader{.date = "", .version = "test", .comments = {}}};
};

TEST_F(PcTraceTest, ReceivedFrameDrawnFromItsStartBitAmongLaterChangesInTimeOrder) {
  programPort(divisor2400, frame8N1);
  LineTransmitter farEnd(pc().scheduler, pc().clock(), *pc().serialPort(1));
  const Nanoseconds receiveStart = pc().now();
  farEnd.send('K');  // 4Bh: 1101 0010 least significant bit first
  runFor(1_ms);
  const Nanoseconds dtrAt = pc().now();
  pc().out(com1 + 4, 0x01);
  runFor(1_ms);
  const Nanoseconds transmitStart = pc().now();
  pc().out(com1, 'A');
  runFor(10_ms);
  const VcdFile vcd = finished();

  ASSERT_TRUE(vcd.wellFormed);  // time marks only go forward
  const auto rx = vcd.of("com1_rx");
  ASSERT_FALSE(rx.empty());
  // The frame is reported when it has ended, up to a boundary's quantum late.
  EXPECT_NEAR(static_cast<double>(rx.front().at), static_cast<double>(receiveStart),
              static_cast<double>(Pc::quantum + tick));
  EXPECT_EQ(rx.front().value, 0);
  EXPECT_EQ(vcd.of("com1_dtr").at(0).at, dtrAt / tick * tick);
  EXPECT_EQ(vcd.of("com1_tx").at(0).at, transmitStart / tick * tick);
  // Sampled in the middle of each bit, the lines carry the bytes.
  const auto sampled = [&](const char* line, Nanoseconds start) {
    int byte = 0;
    for (int index = 0; index < 8; ++index) {
      const auto at = start + static_cast<Nanoseconds>((index + 1.5) * bit2400Ns);
      byte |= vcd.valueAt(line, at) != 0 ? 1 << index : 0;
    }
    const auto stopAt = start + static_cast<Nanoseconds>(9.5 * bit2400Ns);
    return vcd.valueAt(line, stopAt) != 0 ? byte : -1;
  };
  EXPECT_EQ(sampled("com1_rx", rx.front().at), 'K');
  EXPECT_EQ(sampled("com1_tx", transmitStart), 'A');
}

TEST_F(PcTraceTest, ChangesReachTheFileOnceNoReportCanPrecedeThem) {
  programPort(divisor2400, frame8N1);
  LineTransmitter farEnd(pc().scheduler, pc().clock(), *pc().serialPort(1));
  farEnd.send('K');
  runFor(100_ms);  // past the frame, the time it is held for and the next timer interrupt
  const VcdFile soFar = readVcd(text_.str() + "#999999999999\n");
  EXPECT_FALSE(soFar.of("com1_rx").empty());
}

TEST_F(PcTraceTest, ModemLinesAndInterruptOutputFollowTheUart) {
  programPort(divisor2400, frame8N1);
  pc().out(com1 + 1, 0x02);  // transmitter empty interrupt
  const Nanoseconds raisedAt = pc().now();
  pc().out(com1 + 4, 0x0B);  // DTR, RTS, OUT2: the holding register is empty, the line rises
  pc().in(com1 + 2);         // reading IIR takes the cause away
  pc().serialPort(1)->setModemInputs(ModemInputs{.clearToSend = true, .dataSetReady = true});
  runFor(1_ms);
  pc().out(com1 + 4, 0x00);
  const VcdFile vcd = finished();

  ASSERT_TRUE(vcd.wellFormed);
  EXPECT_EQ(vcd.valueAt("com1_dtr", raisedAt), 1);
  EXPECT_EQ(vcd.valueAt("com1_rts", raisedAt), 1);
  EXPECT_EQ(vcd.valueAt("com1_out2", raisedAt), 1);
  const auto irq = vcd.of("com1_irq4");
  ASSERT_EQ(irq.size(), 2u);
  EXPECT_EQ(irq[0].at, raisedAt / tick * tick);
  EXPECT_EQ(irq[1].value, 0);
  EXPECT_EQ(vcd.valueAt("com1_cts", pc().now()), 1);
  EXPECT_EQ(vcd.valueAt("com1_dsr", pc().now()), 1);
  EXPECT_EQ(vcd.valueAt("com1_dcd", pc().now()), 0);
  EXPECT_EQ(vcd.valueAt("com1_dtr", pc().now()), 0);
}

TEST_F(PcTraceTest, TimerOutputRisesAtEveryTimerInterruptAndFallsHalfway) {
  constexpr auto periodNs = static_cast<double>(TimerBios::tickPeriod);
  runFor(230_ms);
  const VcdFile vcd = finished();
  const auto irq0 = vcd.of("timer_irq0");
  ASSERT_EQ(irq0.size(), 7u);  // three whole periods from the first rise, and the fourth rise
  for (std::size_t index = 0; index < irq0.size(); ++index) {
    const double expected = periodNs * (1 + static_cast<double>(index) / 2);
    EXPECT_NEAR(static_cast<double>(irq0[index].at), expected, tick) << index;
    EXPECT_EQ(irq0[index].value, index % 2 == 0 ? 1 : 0) << index;
  }
}

class SpeakerTraceTest : public PcTraceTest {
 protected:
  void loadChannel2(std::uint16_t divisor) {
    pc().out(0x43, 0xB6);  // channel 2, low then high byte, square wave
    pc().out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    pc().out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  }
  // When the speaker's gate and data bits were written.
  Nanoseconds speakerOn(bool on) {
    const std::uint8_t port61 = pc().in(0x61);
    const Nanoseconds at = pc().now();
    pc().out(0x61, on ? port61 | 0x03 : port61 & ~0x03);
    return at;
  }
};

TEST_F(SpeakerTraceTest, SquareWaveOfChannel2WhileTheSpeakerSounds) {
  loadChannel2(1193);  // 1000.15 Hz, a half period of 499.9 us
  const Nanoseconds onAt = speakerOn(true);
  runFor(10_ms);
  const Nanoseconds offAt = speakerOn(false);
  runFor(1_ms);
  const VcdFile vcd = finished();

  ASSERT_TRUE(vcd.wellFormed);
  const auto out = vcd.of("speaker_out");
  ASSERT_GE(out.size(), 20u);
  EXPECT_EQ(out.front().at, onAt / tick * tick);
  const double halfPeriodNs = 1193 / 2.386364e-3;
  for (std::size_t index = 0; index + 1 < out.size(); ++index) {
    EXPECT_EQ(out[index].value, index % 2 == 0 ? 1 : 0) << index;
    EXPECT_NEAR(static_cast<double>(out[index].at - out.front().at),
                halfPeriodNs * static_cast<double>(index), tick)
        << index;
  }
  EXPECT_EQ(vcd.valueAt("speaker_out", offAt + tick), 0);
  EXPECT_NEAR(vcd.valueAt("speaker_hz", onAt + 1_ms), 1193182.0 / 1193, 1e-9);
  EXPECT_EQ(vcd.valueAt("speaker_hz", offAt + tick), 0);
  EXPECT_EQ(vcd.valueAt("speaker_gate", onAt + 1_ms), 1);
  EXPECT_EQ(vcd.valueAt("speaker_data", offAt + tick), 0);
}

TEST_F(SpeakerTraceTest, WaveAboveHearingDrawnSteadyWithItsFrequency) {
  loadChannel2(18);  // 66288 Hz
  speakerOn(true);
  runFor(10_ms);
  const VcdFile vcd = finished();
  EXPECT_EQ(vcd.of("speaker_out").size(), 1u);
  EXPECT_NEAR(vcd.valueAt("speaker_hz", pc().now()), 1193182.0 / 18, 1e-6);
}

}  // namespace
}  // namespace varno::trace
