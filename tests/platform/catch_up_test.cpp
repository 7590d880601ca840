// Machine time after the outside clock jumps ahead (the host process paused, descheduled or
// loaded): the machine catches up without bunching what the real machine spreads over the
// gap. A jump of any length, at any point of a modem exchange, the serial handler mid-way
// included, ends as the same exchange without a jump: every byte, no line error, and the BIOS
// clock still counting real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/pc.h"
#include "services/files/channels.h"
#include "services/runtime/startup.h"
#include "services/serial/serial_device.h"
#include "services/services.h"
#include "sim/raw_peer.h"
#include "sim/scripted_handles.h"
#include "tests/support/bios_ticks.h"
#include "tests/support/trapped_error.h"

namespace varno {
namespace {

constexpr std::uint16_t com1Base = 0x3F8;
const std::string command = "ATM0H1\r";
const std::string answer = "ATM0H1\r\r\nOK\r\n";

// A virtual clock that stands for the host's: it moves as the machine spends and waits, and
// jumps ahead when the test says, as the host clock does across a pause of the process.
class JumpingClock final : public ClockEndpoint {
 public:
  Nanoseconds now() const override { return now_; }
  void spend(Nanoseconds cost) override { now_ += cost; }
  void idleUntil(Nanoseconds deadline) override { now_ = std::max(now_, deadline); }
  CalendarTime bootTime() const override { return {}; }
  void jump(Nanoseconds gap) { now_ += gap; }

 private:
  Nanoseconds now_ = 0;
};

// Sits on COM1's ports and lets the test act at the n-th read of the interrupt identification
// that shows `cause`: the serial handler is then mid-way.
class HandlerProbe final : public IoDevice {
 public:
  explicit HandlerProbe(Uart8250& uart) : uart_(uart) {}
  std::uint8_t readPort(std::uint16_t port) override {
    const std::uint8_t value = uart_.readPort(port);
    if (action_ && port == com1Base + uart::interruptIdentification &&
        (value & uart::interruptCauseMask) == cause_ && !(value & uart::noInterruptPending) &&
        --remaining_ == 0) {
      auto action = std::move(action_);
      action_ = nullptr;
      action();
    }
    return value;
  }
  void writePort(std::uint16_t port, std::uint8_t value) override { uart_.writePort(port, value); }
  std::uint8_t peekPort(std::uint16_t port) const override { return uart_.peekPort(port); }

  void at(std::uint8_t cause, int count, std::function<void()> action) {
    cause_ = cause;
    remaining_ = count;
    action_ = std::move(action);
  }

 private:
  Uart8250& uart_;
  std::uint8_t cause_ = 0;
  int remaining_ = 0;
  std::function<void()> action_;
};

enum class Phase { sending, answering, closing };

struct JumpCase {
  const char* name;
  Phase phase;
  Nanoseconds gap;
};

struct Exchange {
  Exchange() {
    pc.bus.map(com1Base, com1Base + 6, probe);
    startServices(services);
  }

  // Opens COM1 (ASC: the close sends an end-of-file byte), sends the command, reads the answer as
  // the reply display does (polling between statements) for a second, and closes. The error the
  // services raised, or 0.
  std::uint16_t run() {
    return testing::trappedError(
               services,
               [&] {
                 openSerialChannel(services, 1, "2400,N,8,1,ASC", 1, 256, ChannelMode::random);
                 for (const char c : command) {
                   Channel& record = *services.channels.find(1);
                   record.device->writeByte(services, record, static_cast<std::uint8_t>(c));
                 }
                 const Nanoseconds end = pc.now() + 1'000'000'000;
                 while (pc.now() < end) {
                   received += readChannel(services, bytesWaiting(services, 1), 1);
                   pc.spin();
                 }
                 closing = true;
                 closeChannel(services, 1);
               })
        .value_or(0);
  }

  JumpingClock clock;
  sim::ScriptedHandles handles{std::nullopt, false};
  Pc pc{clock, handles};
  Services services{pc};
  HandlerProbe probe{*pc.serialPort(1)};
  // Echoes the command and answers, as a modem does, 50 ms after the command's last byte.
  struct Echo final : SerialLine {
    explicit Echo(Pc& machine) : peer(machine.scheduler, machine.clock(), *machine.serialPort(1)) {}
    void byteSent(Nanoseconds at, std::uint8_t byte) override {
      peer.byteSent(at, byte);
      if (peer.receivedText() == command) {
        peer.send(answer);
      }
    }
    void modemControlChanged(Nanoseconds, const ModemControl&) override {}
    void lineSettingsChanged(Nanoseconds, const LineSettings&) override {}
    sim::RawPeer peer;
  } far{pc};
  std::string received;
  bool closing = false;
};

class CatchUp : public ::testing::TestWithParam<JumpCase> {};

TEST_P(CatchUp, AJumpOfTheOutsideClockChangesNothingTheProgramSees) {
  const JumpCase& c = GetParam();
  Exchange e;
  e.pc.serialPort(1)->connect(&e.far);
  switch (c.phase) {
    case Phase::sending:  // the second byte's transmit interrupt
      e.probe.at(uart::transmitHoldingEmptyCause, 2, [&] { e.clock.jump(c.gap); });
      break;
    case Phase::answering:  // the third byte of the answer, with the rest on its way
      e.probe.at(uart::receivedDataCause, 3, [&] { e.clock.jump(c.gap); });
      break;
    case Phase::closing:  // the end-of-file byte's transmit interrupt at the close
      e.probe.at(uart::transmitHoldingEmptyCause, 8, [&] { e.clock.jump(c.gap); });
      break;
  }
  EXPECT_EQ(e.run(), 0) << "no overrun (57), no time-out (24)";
  EXPECT_EQ(e.far.peer.receivedText(), command + "\x1A") << "the command and the close's EOF";
  EXPECT_EQ(e.received, answer);
  EXPECT_FALSE(e.pc.serialPort(1)->modemControl().dataTerminalReady);
  // Every tick of the gap is counted, each in turn: a person's 10 seconds stay 10 seconds.
  EXPECT_EQ(testing::biosTicks(e.pc.memory), Pit8253::clocksAt(e.pc.now()) / Pit8253::fullCount);
  EXPECT_LE(e.pc.now(), e.clock.now()) << "the machine never runs ahead of the outside clock";
}

INSTANTIATE_TEST_SUITE_P(
    PauseLengthsAndPhases, CatchUp,
    ::testing::Values(JumpCase{"SendingFor1Ms", Phase::sending, 1'000'000},
                      JumpCase{"SendingFor30Ms", Phase::sending, 30'000'000},
                      JumpCase{"SendingFor2S", Phase::sending, 2'000'000'000},
                      JumpCase{"AnsweringFor1Ms", Phase::answering, 1'000'000},
                      JumpCase{"AnsweringFor30Ms", Phase::answering, 30'000'000},
                      JumpCase{"AnsweringFor2S", Phase::answering, 2'000'000'000},
                      JumpCase{"ClosingFor1Ms", Phase::closing, 1'000'000},
                      JumpCase{"ClosingFor30Ms", Phase::closing, 30'000'000},
                      JumpCase{"ClosingFor2S", Phase::closing, 2'000'000'000}),
    [](const auto& jump) { return std::string(jump.param.name); });

// The program's own code between events, with interrupts on, takes up a gap where it fell:
// the gap's events come one a boundary, each with its handler, and what follows keeps step
// with the outside clock, as a peer on the host's side needs (its answer to a command sent
// after the gap must still fall in the reply display's second). With interrupts off the code
// keeps its own pace, so that no two bytes arrive where it cannot take them.
TEST(CatchUp, AGapInTheProgramsOwnCodeIsTakenUpWhereItFell) {
  for (const bool interruptsOn : {true, false}) {
    SCOPED_TRACE(interruptsOn ? "interrupts on" : "interrupts off");
    Exchange e;
    e.pc.serialPort(1)->connect(&e.far);
    if (!interruptsOn) {
      e.pc.cli();
    }
    e.clock.jump(2'000'000'000);
    for (int boundary = 0; boundary < 100; ++boundary) {
      e.pc.platformCall();
    }
    const Nanoseconds behind = e.clock.now() - e.pc.now();
    if (interruptsOn) {
      EXPECT_LT(behind, 1'000'000);
    } else {
      EXPECT_GT(behind, 1'000'000'000);
    }
    e.pc.sti();
    EXPECT_EQ(e.run(), 0);
    EXPECT_EQ(e.received, answer);
    EXPECT_EQ(testing::biosTicks(e.pc.memory), Pit8253::clocksAt(e.pc.now()) / Pit8253::fullCount);
  }
}

}  // namespace
}  // namespace varno
