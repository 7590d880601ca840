/*
 * Runs the simulated modem against a recording port on virtual time and compares what it sends,
 * the lines it raises and its hook and speaker state. A test calls start first, which builds the
 * modem on the shared clock and scheduler; type then feeds it characters one frame apart and
 * returns the bytes that came back. Replies pass from the scheduler through the modem to the port,
 * so nothing arrives unless time is moved on by type, settle or runUntil.
 */
#include "sim/hayes_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/virtual_clock.h"

namespace varno::sim {
namespace {

// Ten bits a character (start, eight data, stop) at 2400 bit/s: 10 / 2400 s is 4,166,666 ns,
// rounded down.
constexpr Nanoseconds frame2400 = 4'166'666;

// The UART side of the modem's line, at 2400 bit/s 8N1, keeping what the modem sends.
class RecordingPort final : public SerialLinePort {
 public:
  void receiveByte(std::uint8_t byte, ReceiveErrors errors) override {
    received.push_back(static_cast<char>(byte));
    times.push_back(clock->now());
    lastErrors = errors;
  }
  void receiveBreak() override { ++breaks; }
  void setModemInputs(const ModemInputs& lines) override { inputs = lines; }
  ModemInputs modemInputs() const override { return inputs; }
  LineSettings lineSettings() const override {
    return LineSettings{.divisor = 48, .dataBits = 8, .parity = Parity::none, .stopHalfBits = 2};
  }
  ModemControl modemControl() const override { return control; }

  // Null until start sets it. receiveByte reads the time through it, so it must be set before the
  // modem sends anything.
  const ClockEndpoint* clock = nullptr;
  std::string received;
  std::vector<Nanoseconds> times;
  ReceiveErrors lastErrors;
  int breaks = 0;
  ModemInputs inputs;
  ModemControl control{.dataTerminalReady = true, .requestToSend = true};
};

class ModemTest : public ::testing::Test {
 protected:
  void start(HayesModemSettings settings = {}) {
    port.clock = &clock;
    // Replaces any earlier modem, but the clock and scheduler carry on, so a test that starts
    // several doesn't go back to time zero.
    modem.emplace(scheduler, clock, port, std::move(settings));
  }
  // The computer types `text` at the line rate; then everything due runs.
  std::string type(std::string_view text) {
    port.received.clear();
    for (const char c : text) {
      // Time moves before the byte is handed over, and what fell due meanwhile runs first, so
      // echoes of earlier characters come out while the rest is being typed.
      clock.idleUntil(clock.now() + frame2400);
      scheduler.runDue(clock.now());
      modem->byteSent(clock.now(), static_cast<std::uint8_t>(c));
    }
    settle();
    return port.received;
  }
  // Ten virtual seconds, well beyond the two-second answer delay used below.
  void settle() { runUntil(clock.now() + 10'000'000'000); }
  void runUntil(Nanoseconds end) {
    // Asks again after each step, so events scheduled by other events also run if they fall due by
    // the end. Later ones stay queued.
    while (const auto due = scheduler.nextDue()) {
      if (*due > end) {
        break;
      }
      clock.idleUntil(*due);
      scheduler.runDue(clock.now());
    }
    clock.idleUntil(end);
  }
  void setDtr(bool on) {
    // Changed in the port as well as reported, so the modem finds the same state whether it is
    // told or asks.
    port.control.dataTerminalReady = on;
    modem->modemControlChanged(clock.now(), port.control);
  }

  VirtualClock clock;
  Scheduler scheduler;
  RecordingPort port;
  std::optional<HayesModem> modem;
};

struct Exchange {
  std::string_view typed;
  std::string_view answered;  // the echo, then the result
};

TEST_F(ModemTest, AnswersCommandLinesAsAHayesModemDoes) {
  start();
  // The order matters: one modem takes all the lines, and V0, Q1, E0 and the profile stored by &W
  // carry over. After V0, for example, ATY is refused with the digit 4 where ATX9 earlier got
  // ERROR.
  const Exchange exchanges[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at\r", "at\r\r\nOK\r\n"},
      {"ATM0H1\r", "ATM0H1\r\r\nOK\r\n"},
      {"noise AT\r", "noise AT\r\r\nOK\r\n"},
      {"ATX9\r", "ATX9\r\r\nERROR\r\n"},
      {"ATFOO\r", "ATFOO\r\r\nERROR\r\n"},
      {"ATS3?\r", "ATS3?\r\r\n013\r\n\r\nOK\r\n"},
      {"ATS7=45 S7?\r", "ATS7=45 S7?\r\r\n045\r\n\r\nOK\r\n"},
      {"ATS99?\r", "ATS99?\r\r\nERROR\r\n"},
      {"ATI0\r", "ATI0\r\r\n2400\r\n\r\nOK\r\n"},
      {"ATI9\r", "ATI9\r\r\nERROR\r\n"},
      {"ATX\bH1\r", "ATX\bH1\r\r\nOK\r\n"},  // the backspace took the X back
      {"A/", "A/\r\nOK\r\n"},
      {"AT&D2&S0&C1&W\r", "AT&D2&S0&C1&W\r\r\nOK\r\n"},
      {"AT&Q\r", "AT&Q\r\r\nERROR\r\n"},
      {"ATV0\r", "ATV0\r0\r"},
      {"ATY\r", "ATY\r4\r"},
      {"ATI0\r", "ATI0\r2400\r\n0\r"},
      {"ATV1Q1\r", "ATV1Q1\r"},
      {"ATE0Q0\r", "ATE0Q0\r\r\nOK\r\n"},  // the echo came before E0 took effect
      {"AT\r", "\r\nOK\r\n"},
      {"ATZ\r", "\r\nOK\r\n"},  // Z loads the profile &W stored, which had echo on
      {"AT\r", "AT\r\r\nOK\r\n"},
  };
  for (const Exchange& e : exchanges) {
    EXPECT_EQ(type(e.typed), e.answered) << e.typed;
  }
}

TEST_F(ModemTest, HookAndSpeakerFollowTheCommands) {
  start();
  EXPECT_FALSE(modem->offHook());
  EXPECT_EQ(modem->speakerMode(), 1);
  type("ATM0H1\r");
  EXPECT_TRUE(modem->offHook());
  EXPECT_EQ(modem->speakerMode(), 0);
  EXPECT_FALSE(modem->speakerSounding());
  type("ATM1\r");
  EXPECT_TRUE(modem->speakerSounding());
  type("ATH0L3\r");
  EXPECT_FALSE(modem->speakerSounding());
  EXPECT_EQ(modem->speakerVolume(), 3);
  type("ATM2\r");
  // M2 sounds even on the hook, whereas M1 went silent when H0 hung up.
  EXPECT_TRUE(modem->speakerSounding());
  type("ATH1Z\r");
  // H1 took the line and Z, later in the same command line, reset it again.
  EXPECT_FALSE(modem->offHook());
  EXPECT_EQ(modem->speakerMode(), 1);
  EXPECT_EQ(modem->commandLines().back(), "H1Z");
}

TEST_F(ModemTest, AnswersAtTheLineRate) {
  start();
  type("AT\r");
  // Three echoed bytes and six of answer. type clears received but not times, so the count holds
  // only for the first exchange of a test.
  ASSERT_EQ(port.times.size(), 9u);
  for (std::size_t i = 1; i < port.times.size(); ++i) {
    EXPECT_EQ(port.times[i] - port.times[i - 1], frame2400);
  }
}

TEST_F(ModemTest, LinesWhilePoweredAndOff) {
  start();
  EXPECT_EQ(port.inputs, (ModemInputs{.clearToSend = true, .dataSetReady = true}));
  type("AT&S1\r");
  EXPECT_FALSE(port.inputs.dataSetReady);  // DSR follows the carrier, which never comes
  type("AT&C0&S0\r");
  EXPECT_EQ(port.inputs,
            (ModemInputs{.clearToSend = true, .dataSetReady = true, .dataCarrierDetect = true}));
}

TEST_F(ModemTest, DtrDropKeepsTheHookByDefaultAndFollowsAmpersandD) {
  struct Case {
    const char* setup;
    bool offHookAfterDrop;
    bool listensWithoutDtr;
  };
  for (const Case c : {Case{"ATH1\r", true, true}, Case{"AT&D1H1\r", true, false},
                       Case{"AT&D2H1\r", false, false}, Case{"AT&D3H1\r", false, true}}) {
    // Brings DTR back up after the previous case dropped it. This also clears the clock pointer,
    // so start has to follow.
    port = RecordingPort{};
    start();
    type(c.setup);
    setDtr(false);
    EXPECT_EQ(modem->offHook(), c.offHookAfterDrop) << c.setup;
    // &D3 reset to the stored profile, which ignores DTR.
    EXPECT_EQ(!type("AT\r").empty(), c.listensWithoutDtr) << c.setup;
  }
}

TEST_F(ModemTest, PoweredOffShowsNoLinesAndAnswersNothing) {
  start(HayesModemSettings{.faults = {.poweredOff = true}});
  EXPECT_EQ(port.inputs, ModemInputs{});
  EXPECT_EQ(type("ATH1\r"), "");
  EXPECT_FALSE(modem->offHook());
}

TEST_F(ModemTest, NoAnswerKeepsTheLinesButSendsNothing) {
  start(HayesModemSettings{.faults = {.noAnswer = true}});
  EXPECT_TRUE(port.inputs.dataSetReady);
  // Even the echo is missing, unlike the answerError fault, which changes only the result.
  EXPECT_EQ(type("AT\r"), "");
}

// What varno-modem's --answer-error and --numeric give: the echo stays, the answer changes,
// and a reset keeps it, since it is the profile Z loads.
TEST_F(ModemTest, ARejectingOrNumericModemAnswersSoAcrossAReset) {
  struct Case {
    const char* what;
    HayesModemSettings settings;
    std::vector<std::pair<std::string_view, std::string_view>> exchanges;
  };
  const std::vector<Case> cases{
      {"answer error",
       {.faults = {.answerError = true}},
       {{"ATH1\r", "ATH1\r\r\nERROR\r\n"}, {"ATZ\r", "ATZ\r\r\nERROR\r\n"}}},
      {"numeric",
       {.profile = {.verbose = false}},
       {{"AT\r", "AT\r0\r"}, {"ATX9\r", "ATX9\r4\r"}, {"ATZ\r", "ATZ\r0\r"}, {"AT\r", "AT\r0\r"}}},
  };
  for (const Case& c : cases) {
    start(c.settings);
    for (const auto& [typed, answer] : c.exchanges) {
      EXPECT_EQ(type(typed), answer) << c.what << ": " << typed;
    }
    EXPECT_FALSE(modem->offHook()) << c.what;
  }
}

TEST_F(ModemTest, ASlowAnswerComesAfterItsDelay) {
  start(HayesModemSettings{.faults = {.answerDelay = 2'000'000'000}});
  port.received.clear();
  // Sent all at one instant, without the pacing of type, so the delay can be measured from a
  // single moment.
  for (const char c : std::string_view("AT\r")) {
    modem->byteSent(clock.now(), static_cast<std::uint8_t>(c));
  }
  const Nanoseconds typed = clock.now();
  runUntil(typed + 1'000'000'000);
  EXPECT_EQ(port.received, "AT\r");
  settle();
  EXPECT_EQ(port.received, "AT\r\r\nOK\r\n");
  // Entries 0 to 2 are the echo of AT and the return; entry 3 is the first byte of the answer.
  EXPECT_GE(port.times[3], typed + 2'000'000'000);
}

TEST_F(ModemTest, LineFaultsArriveAtTheirTimes) {
  start(HayesModemSettings{
      .faults = {.flood = FloodFault{.at = 1'000'000'000, .count = 600, .byte = 'Z'},
                 .lineFaults = {{.at = 100'000'000, .kind = LineFaultKind::framing},
                                {.at = 200'000'000, .kind = LineFaultKind::breakSignal}},
                 .ctsHeldOff = true,
                 .dsrDropAt = 300'000'000}});
  EXPECT_FALSE(port.inputs.clearToSend);
  // Each stop falls midway between two faults: 150 ms is after the framing error at 100 ms and
  // before the break at 200 ms.
  runUntil(150'000'000);
  EXPECT_TRUE(port.lastErrors.framing);
  runUntil(250'000'000);
  EXPECT_EQ(port.breaks, 1);
  EXPECT_TRUE(port.inputs.dataSetReady);
  runUntil(350'000'000);
  EXPECT_FALSE(port.inputs.dataSetReady);
  // Drops what came with the framing error, so that only the flood is compared.
  port.received.clear();
  // The flood starts at 1 s and gets exactly 600 frame times, about 2.5 s, so a slower rate would
  // leave the string short.
  runUntil(1'000'000'000 + 600 * frame2400);
  EXPECT_EQ(port.received, std::string(600, 'Z'));
}

}  // namespace
}  // namespace varno::sim
