/*
 * Checks how the com1 and com2 members of a scenario are read, run on a simulated machine and
 * written to the JSON report. Scenario text goes through readScenario with the serial extension;
 * the extension's start makes a run whose configure, prepare, collect and release steps surround
 * the machine's life, and write turns the collected report into JSON. The SerialScenario tests
 * stop at the parsed settings or the machine's configuration. The SerialRun tests go through
 * runScenario, or through DrivenMachine, which takes the steps one by one so that a test can open
 * the port and let time pass itself.
 */
#include "runner/serial_extension.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "probe_extension.h"
#include "runner/report.h"
#include "runner/runner.h"
#include "runner/scenario.h"
#include "services/console/console.h"
#include "services/files/files.h"
#include "services/runtime/startup.h"
#include "services/serial/serial_device.h"
#include "services/services.h"
#include "tests/support/machine.h"

namespace varno::runner {
namespace {

const std::array<const RunnerExtension*, 1> serialOnly{serialExtension()};

// Throws ScenarioError when a member does not read; the error test below relies on that.
Scenario scenarioOf(std::string_view text) {
  return readScenario(text, serialOnly);
}

// The message is the full what() text: the path uses dots for members and [n], counted from 0, for
// array elements.
struct BadMember {
  const char* text;
  const char* message;
};

// The peer decides which members are known: "profile" is refused for a raw peer and "sends" for a
// modem. Numeric rows sit just past the bound, such as speaker_mode 4 against a maximum of 3.
const BadMember badMembers[] = {
    {R"({"com1": 5})", R"(scenario: member "com1": expected an object)"},
    {R"({"com1": {}})", R"(scenario: member "com1.peer": missing)"},
    {R"({"com2": {"peer": "fax"}})", R"(scenario: member "com2.peer": expected "modem" or "raw")"},
    {R"({"com1": {"peer": "raw", "profile": {}}})",
     R"(scenario: member "com1.profile": unknown member)"},
    {R"({"com1": {"peer": "modem", "sends": []}})",
     R"(scenario: member "com1.sends": unknown member)"},
    {R"({"com1": {"peer": "modem", "profile": {"speaker_mode": 4}}})",
     R"(scenario: member "com1.profile.speaker_mode": expected a non-negative integer of at most 3)"},
    {R"({"com1": {"peer": "modem", "profile": {"echo": 1}}})",
     R"(scenario: member "com1.profile.echo": expected true or false)"},
    {R"({"com1": {"peer": "modem", "profile": {"dtr_action": "drop"}}})",
     R"(scenario: member "com1.profile.dtr_action": expected "ignore", "command_mode", "hang_up" or "reset")"},
    {R"({"com1": {"peer": "modem", "faults": {"noanswer": true}}})",
     R"(scenario: member "com1.faults.noanswer": unknown member)"},
    {R"({"com1": {"peer": "modem", "faults": {"answer_delay_ms": 1000000000001}}})",
     R"(scenario: member "com1.faults.answer_delay_ms": expected a non-negative integer of at most 1000000000000)"},
    {R"({"com1": {"peer": "modem", "faults": {"flood": {"at_ms": 5}}}})",
     R"(scenario: member "com1.faults.flood.count": missing)"},
    {R"({"com1": {"peer": "modem", "faults": {"flood": {"at_ms": 5, "count": 9, "byte": "ab"}}}})",
     R"(scenario: member "com1.faults.flood.byte": expected exactly one byte)"},
    {R"({"com1": {"peer": "modem", "faults": {"line_faults": [{"at_ms": 1, "kind": "break"},
                                                            {"at_ms": 2, "kind": "spark"}]}}})",
     R"(scenario: member "com1.faults.line_faults[1].kind": expected "overrun", "parity", "framing" or "break")"},
    {R"({"com2": {"peer": "raw", "sends": [{"at_ms": 0, "bytes": "\u0100"}]}})",
     R"(scenario: member "com2.sends[0].bytes": expected a string of code points U+0000 to U+00FF, one per byte)"},
    {R"({"com2": {"peer": "raw", "sends": [{"bytes": "x"}]}})",
     R"(scenario: member "com2.sends[0].at_ms": missing)"},
    {R"({"com2": {"peer": "raw", "lines": {"rts": true}}})",
     R"(scenario: member "com2.lines.rts": unknown member)"},
};

TEST(SerialScenario, ErrorsNameTheMember) {
  for (const BadMember& bad : badMembers) {
    SCOPED_TRACE(bad.text);
    try {
      scenarioOf(bad.text);
      // Reached when the text was read without an error. The failure is not fatal, so the
      // remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& error) {
      // Compares characters; EXPECT_EQ on two char pointers would compare addresses.
      EXPECT_STREQ(error.what(), bad.message);
    }
  }
}

TEST(SerialScenario, ReadsEveryModemSetting) {
  const Scenario scenario = scenarioOf(R"({"com2": {"peer": "modem",
    "profile": {"echo": false, "quiet": true, "verbose": false, "speaker_mode": 3,
                "speaker_volume": 0, "result_set": 1, "dtr_action": "hang_up",
                "dsr_follows_carrier": true, "dcd_follows_carrier": false},
    "faults": {"powered_off": true, "no_answer": true, "answer_delay_ms": 1500,
               "flood": {"at_ms": 20, "count": 600, "byte": "\u00ff"},
               "line_faults": [{"at_ms": 7, "kind": "overrun"}, {"at_ms": 8, "kind": "break"}],
               "cts_held_off": true, "dsr_drop_at_ms": 3000}}})");
  // Index 0 is com1 and index 1 is com2. The reference points into the scenario, which has to stay
  // alive while it is used.
  const auto& ports = scenario.extensions.find<SerialScenario>()->ports;
  EXPECT_FALSE(ports[0]);
  // Fatal, because the next line dereferences the port.
  ASSERT_TRUE(ports[1]);
  // std::get throws if the port holds the other kind of peer, so this also checks that "modem"
  // chose the modem settings.
  const auto& modem = std::get<sim::HayesModemSettings>(*ports[1]);
  EXPECT_EQ(modem.profile, (sim::ModemProfile{.echo = false,
                                              .quiet = true,
                                              .verbose = false,
                                              .speakerMode = 3,
                                              .speakerVolume = 0,
                                              .resultSet = 1,
                                              .dtrAction = sim::DtrAction::hangUp,
                                              .dsrFollowsCarrier = true,
                                              .dcdFollowsCarrier = false}));
  const sim::ModemFaults& faults = modem.faults;
  EXPECT_TRUE(faults.poweredOff);
  EXPECT_TRUE(faults.noAnswer);
  EXPECT_EQ(faults.answerDelay, 1500_ms);
  ASSERT_TRUE(faults.flood);
  EXPECT_EQ(faults.flood->at, 20_ms);
  EXPECT_EQ(faults.flood->count, 600u);
  EXPECT_EQ(faults.flood->byte, 0xFF);
  ASSERT_EQ(faults.lineFaults.size(), 2u);
  EXPECT_EQ(faults.lineFaults[0].at, 7_ms);
  EXPECT_EQ(faults.lineFaults[0].kind, sim::LineFaultKind::overrun);
  EXPECT_EQ(faults.lineFaults[1].kind, sim::LineFaultKind::breakSignal);
  EXPECT_TRUE(faults.ctsHeldOff);
  EXPECT_EQ(faults.dsrDropAt, 3000_ms);
}

TEST(SerialScenario, AModemWithoutSettingsIsTheFactoryModemAndAFloodSendsStars) {
  const Scenario scenario =
      scenarioOf(R"({"com1": {"peer": "modem", "faults": {"flood": {"at_ms": 1, "count": 2}}}})");
  const auto& modem =
      std::get<sim::HayesModemSettings>(*scenario.extensions.find<SerialScenario>()->ports[0]);
  // With no "profile" member the result must equal a default-constructed profile, so a changed
  // default needs no change here.
  EXPECT_EQ(modem.profile, sim::ModemProfile{});
  EXPECT_EQ(modem.faults.flood->byte, '*');
  EXPECT_FALSE(modem.faults.poweredOff);
  // No value means that DSR never drops; a time of 0 would be a different setting.
  EXPECT_FALSE(modem.faults.dsrDropAt);
}

TEST(SerialScenario, ReadsARawPeer) {
  const Scenario scenario = scenarioOf(R"({"com1": {"peer": "raw",
    "sends": [{"at_ms": 10, "bytes": "OK\r\n"}, {"at_ms": 5, "bytes": "\u0000\u00e1"}],
    "lines": {"cts": false, "dcd": true}}})");
  const auto& raw =
      std::get<sim::RawPeerSettings>(*scenario.extensions.find<SerialScenario>()->ports[0]);
  ASSERT_EQ(raw.sends.size(), 2u);
  // The sends keep the order of the text and are not sorted by time: the one at 10 ms stays ahead
  // of the one at 5 ms.
  EXPECT_EQ(raw.sends[0].at, 10_ms);
  EXPECT_EQ(raw.sends[0].bytes, "OK\r\n");
  EXPECT_EQ(raw.sends[1].at, 5_ms);
  // The length is given because the first byte is NUL; built from the pointer alone, the string
  // would be empty.
  EXPECT_EQ(raw.sends[1].bytes, std::string("\0\xE1", 2));
  // Lines not named keep a raw peer's defaults: CTS and DSR on.
  EXPECT_EQ(raw.lines, (ModemInputs{.clearToSend = false,
                                    .dataSetReady = true,
                                    .dataCarrierDetect = true,
                                    .ringIndicator = false}));
}

// An explicit null has to behave exactly like a missing member, and one port's presence must not
// affect the other's.
TEST(SerialScenario, APortLeftOutOrNullIsAbsentFromTheMachine) {
  struct Case {
    const char* text;
    bool com1Present;
    bool com2Present;
  };
  for (const Case& c : {
           Case{"{}", false, false},
           Case{R"({"com1": null, "com2": null})", false, false},
           Case{R"({"com1": {"peer": "modem"}})", true, false},
           Case{R"({"com2": {"peer": "raw"}})", false, true},
           Case{R"({"com1": {"peer": "raw"}, "com2": {"peer": "modem"}})", true, true},
       }) {
    SCOPED_TRACE(c.text);
    const auto run = serialExtension()->start(scenarioOf(c.text));
    ASSERT_TRUE(run);
    PcConfig config;
    // The run states its ports through the configuration, so configure has to come before a
    // machine is built from it.
    run->configure(config);
    EXPECT_EQ(config.serialPorts[0].has_value(), c.com1Present);
    EXPECT_EQ(config.serialPorts[1].has_value(), c.com2Present);
  }
}

TEST(SerialRun, TheReportShowsEachPortAndItsFarEnd) {
  // A port number the program cannot use: it touches neither UART.
  const Json json = reportJson(runScenario(scenarioOf(R"({"tail": "/Y /P3",
        "com1": {"peer": "modem", "profile": {"speaker_mode": 3, "speaker_volume": 1}},
        "com2": {"peer": "raw", "sends": [{"at_ms": 1, "bytes": "hi"}]}})"),
                                           serialOnly),
                               serialOnly);
  EXPECT_EQ(json["com1"], Json::parse(R"({
    "peer": "modem", "sent": "", "sent_at_us": [], "lines": [],
    "modem": {"off_hook": false, "speaker_mode": 3, "speaker_volume": 1, "command_lines": []}})"));
  // "received" holds what the raw peer got from the machine, not what it sends, so "hi" does not
  // appear here.
  EXPECT_EQ(json["com2"], Json::parse(R"({
    "peer": "raw", "sent": "", "sent_at_us": [], "lines": [], "received": ""})"));

  const Json absent = reportJson(runScenario(scenarioOf("{}"), serialOnly), serialOnly);
  // The Json is const, so the lookup cannot add a missing key: the report has to contain the
  // member with the value null.
  EXPECT_TRUE(absent["com1"].is_null());
  EXPECT_TRUE(absent["com2"].is_null());
}

TEST(SerialRun, AFailedRunLetsGoOfTheFarEndsWhileTheMachineStands) {
  test::ProbeExtension probe;
  // Throws during preparation, well before the events at 5000 ms could fire, so they are still
  // pending when the run is given up.
  probe.onPrepare = [](Pc&) { throw std::runtime_error("a fault in the model"); };
  const std::array<const RunnerExtension*, 2> extensions{serialExtension(), &probe};
  // Both far ends have events pending on the machine's scheduler.
  const Scenario scenario = readScenario(R"({
    "com1": {"peer": "modem", "faults": {"dsr_drop_at_ms": 5000}},
    "com2": {"peer": "raw", "sends": [{"at_ms": 5000, "bytes": "x"}]}})",
                                         extensions);
  EXPECT_THROW(runScenario(scenario, extensions), std::runtime_error);
}

// A machine with the extension's run set up as the runner does it, for driving a port by hand.
struct DrivenMachine {
  // Members are initialised in the order they are declared, not the order written here: the
  // scenario, then the run made from it, then the machine whose configuration comes from the run.
  // The body starts the machine before prepare attaches the far ends to it.
  explicit DrivenMachine(std::string_view scenarioText)
      : scenario(scenarioOf(scenarioText)),
        run(serialExtension()->start(scenario)),
        machine({.config = configured()}) {
    machine.start();
    run->prepare(pc);
  }
  // The destructor body runs before any member is destroyed, so the far ends are released while
  // the machine still exists.
  ~DrivenMachine() { run->release(pc); }
  // Not copyable: pc and services refer to this object's own machine, and a copy would release the
  // same far ends a second time.
  DrivenMachine(const DrivenMachine&) = delete;
  DrivenMachine& operator=(const DrivenMachine&) = delete;

  // Called while the machine member is still being initialised, so it may use the run but not
  // machine, pc or services.
  PcConfig configured() {
    PcConfig config;
    run->configure(config);
    return config;
  }
  // Opens the port as channel 1, the number that received() and the tests' selectPrintChannel
  // calls use.
  void openCom1() { openChannel(services, "COM1:2400,N,8,1", 1, 256, ChannelMode::random); }
  void runFor(Nanoseconds duration) { machine.runFor(duration); }
  // Asks for just the bytes waiting now, so time has to pass through runFor before an answer can
  // be seen.
  Text received() { return readChannel(services, bytesWaiting(services, 1), 1); }
  // Fills the report member as well as returning the port, so call it before passing report to the
  // extension's write. value() throws if the scenario left com1 out.
  SerialPortReport com1Report() {
    run->collect(pc, report);
    return report.extensions.find<SerialReport>()->ports[0].value();
  }

  // Keep this order of members: the run needs the scenario, the machine needs the run, and the two
  // references need the machine.
  Scenario scenario;
  std::unique_ptr<ExtensionRun> run;
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  Services& services = machine.services;
  Report report;
};

TEST(SerialRun, TheReportGivesEachByteSentWithItsTimeAndTheModemsState) {
  DrivenMachine machine(R"({"com1": {"peer": "modem"}})");
  machine.openCom1();
  selectPrintChannel(machine.services, 1);
  printLine(machine.services, "ATM0H1");
  // Seven frames of about 4.17 ms take some 29 ms to send, so 100 ms leaves room for the echo and
  // the answer.
  machine.runFor(100_ms);
  EXPECT_EQ(machine.received(), "ATM0H1\r\r\nOK\r\n");  // the modem's echo, then its answer

  const SerialPortReport port = machine.com1Report();
  // Six characters plus the carriage return that printLine adds.
  ASSERT_EQ(port.sent.size(), 7u);
  // 2400 bit/s, ten bits a frame: back to back, 4.17 ms apart.
  const Nanoseconds frame = machine.pc.serialPort(1)->lineSettings().frameTime();
  // 10 / 2400 s is 4,166,666.67 ns, cut to whole nanoseconds.
  EXPECT_EQ(frame, 4'166'666u);
  for (std::size_t i = 1; i < port.sent.size(); ++i) {
    EXPECT_EQ(port.sent[i].at - port.sent[i - 1].at, frame) << i;
  }
  // Fatal, because both entries are indexed further down.
  ASSERT_EQ(port.lineChanges.size(), 2u);
  const auto& modem = std::get<ModemEndState>(port.peer);
  EXPECT_TRUE(modem.offHook);
  EXPECT_EQ(modem.speakerMode, 0);
  // The command line is kept without its AT prefix and carriage return. M0 gives speaker mode 0
  // and H1 takes the modem off hook, as checked above.
  EXPECT_EQ(modem.commandLines, std::vector<std::string>{"M0H1"});

  Json json = Json::object();
  // Uses the report that com1Report filled; write adds its members to the object it is given.
  serialExtension()->write(machine.report, json);
  const Json& com1 = json["com1"];
  EXPECT_EQ(com1["sent"], "ATM0H1\r");
  ASSERT_EQ(com1["sent_at_us"].size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    // The division drops the remainder: 4,166,666 ns would be written as 4166.
    EXPECT_EQ(com1["sent_at_us"][i], port.sent[i].at / 1000) << i;  // whole microseconds
  }
  // The open turns DTR on alone, then DTR, RTS and OUT2 together.
  const auto change = [](Nanoseconds at, bool rts, bool out2) {
    Json entry = Json::object();
    entry["at_us"] = at / 1000;
    entry["dtr"] = true;
    entry["rts"] = rts;
    entry["out2"] = out2;
    return entry;
  };
  EXPECT_EQ(com1["lines"], Json::array({change(port.lineChanges[0].at, false, false),
                                        change(port.lineChanges[1].at, true, true)}));
  // The volume of 2 is the modem's own starting value, since the command M0H1 does not set it.
  EXPECT_EQ(com1["modem"], Json::parse(R"({"off_hook": true, "speaker_mode": 0,
                                           "speaker_volume": 2, "command_lines": ["M0H1"]})"));
  EXPECT_TRUE(json["com2"].is_null());
}

TEST(SerialRun, ARawPeerSendsAtItsTimesWithItsLinesAndKeepsWhatItGot) {
  DrivenMachine machine(R"({"com1": {"peer": "raw", "lines": {"dcd": true},
                            "sends": [{"at_ms": 200, "bytes": "\u00e1\u0000!"}]}})");
  // Checked before the port is opened: the peer's lines are already in place after prepare. The
  // ring indicator is not named and so is expected off.
  EXPECT_EQ(machine.pc.serialPort(1)->modemInputs(),
            (ModemInputs{.clearToSend = true, .dataSetReady = true, .dataCarrierDetect = true}));
  machine.openCom1();
  ASSERT_LT(machine.pc.now(), 200_ms);  // the bytes arrive after the open's discarding reads
  selectPrintChannel(machine.services, 1);
  printLine(machine.services, "AT");
  // The clock is below 200 ms at the open, and three frames need about 12.5 ms, so the bytes due
  // at 200 ms have all arrived by the end.
  machine.runFor(300_ms);
  // The length keeps the NUL in the middle. "AT" is not in the result because a raw peer does not
  // echo.
  EXPECT_EQ(machine.received(), std::string("\xE1\0!", 3));

  const SerialPortReport port = machine.com1Report();
  // The peer's record of what it got has to agree with the port's record of what was sent, checked
  // as "sent" below.
  EXPECT_EQ(std::get<RawPeerEndState>(port.peer).received, "AT\r");
  Json json = Json::object();
  serialExtension()->write(machine.report, json);
  EXPECT_EQ(json["com1"]["sent"], "AT\r");
  EXPECT_EQ(json["com1"]["received"], "AT\r");
}

}  // namespace
}  // namespace varno::runner
