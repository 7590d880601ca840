/*
 * Checks how a finished run is judged. The way it ended, the traffic on each port and whether it
 * was to end after the command together give one outcome and a port number. A table feeds these
 * cases through a single parameterised test, and a separate test covers what is read from the
 * command tail.
 */
#include "host/run/outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace varno::host {
namespace {

using Kind = RunOutcome::Kind;

RunEnding exitReport(std::uint16_t code) {
  return RunEnding{RunEnding::Kind::exitReport, code};
}

struct OutcomeCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  RunEnding ending;
  // An empty optional means no traffic record for the port, while PortTraffic{} is a record with
  // nothing in it.
  std::optional<PortTraffic> com1;
  std::optional<PortTraffic> com2;
  bool endsAfterCommand;
  Kind kind;
  // 0 when the outcome belongs to no single port.
  int port;
};

class Outcomes : public testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcomes, SayWhetherTheJobWasDone) {
  const OutcomeCase& c = GetParam();
  const RunOutcome outcome = runOutcome(c.ending, {c.com1, c.com2}, c.endsAfterCommand);
  EXPECT_EQ(outcomeName(outcome.kind), outcomeName(c.kind));
  EXPECT_EQ(outcome.port, c.port);
}

// With its CR this counts as sent; the table's ATM0, cut off before one, is judged nothingSent.
const std::string command = "ATM0H1\r";

// With exit code 0 the reply decides: an empty one is noAnswer, a bare echo is noResultCode, and a
// result may come as a word or a digit, so "4\r" fails just as ERROR does. When the run ends after
// the command, an empty reply is ok. Codes 24 and 68 give runError.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    testing::Values(OutcomeCase{"AnsweredOk", exitReport(0),
                                PortTraffic{command, command + "\r\nOK\r\n"}, std::nullopt, false,
                                Kind::ok, 1},
                    OutcomeCase{"OkOnCom2", exitReport(0), PortTraffic{},
                                PortTraffic{command, "\r\nOK\r\n"}, false, Kind::ok, 2},
                    OutcomeCase{"Silent", exitReport(0), PortTraffic{command, ""}, std::nullopt,
                                false, Kind::noAnswer, 1},
                    OutcomeCase{"Error", exitReport(0),
                                PortTraffic{command, command + "\r\nERROR\r\n"}, std::nullopt,
                                false, Kind::failureResult, 1},
                    OutcomeCase{"NumericError", exitReport(0), PortTraffic{command, "4\r"},
                                std::nullopt, false, Kind::failureResult, 1},
                    OutcomeCase{"EchoOnly", exitReport(0), PortTraffic{command, command},
                                std::nullopt, false, Kind::noResultCode, 1},
                    OutcomeCase{"EndsAfterTheCommand", exitReport(0), PortTraffic{command, ""},
                                std::nullopt, true, Kind::ok, 1},
                    OutcomeCase{"CommandCutShort", exitReport(0), PortTraffic{"ATM0", ""},
                                std::nullopt, true, Kind::nothingSent, 1},
                    OutcomeCase{"NothingSent", RunEnding{RunEnding::Kind::withoutReport, 0},
                                PortTraffic{}, std::nullopt, false, Kind::nothingSent, 0},
                    OutcomeCase{"DeviceTimeout", exitReport(24), PortTraffic{"A", ""}, std::nullopt,
                                false, Kind::runError, 1},
                    OutcomeCase{"PortUnavailable", exitReport(68), std::nullopt, std::nullopt,
                                false, Kind::runError, 0}),
    [](const testing::TestParamInfo<OutcomeCase>& param) { return std::string(param.param.name); });

TEST(Outcomes, EndAfterCommandIsReadAsTheProgramReadsItsWords) {
  EXPECT_TRUE(tailEndsAfterCommand("/Y /P1 /E"));
  // Case does not matter, a tab parts words too, and a longer word starting with /e counts.
  EXPECT_TRUE(tailEndsAfterCommand("/y\t/end"));
  EXPECT_FALSE(tailEndsAfterCommand("/Y /P1"));
  EXPECT_FALSE(tailEndsAfterCommand("/Y\r/E"));                   // the tail ends at its CR
  EXPECT_FALSE(tailEndsAfterCommand("1 2 3 4 5 6 7 8 9 10 /E"));  // the eleventh word
  // The slash has to come first, and a dash does not replace it.
  EXPECT_FALSE(tailEndsAfterCommand("E/ -E"));
  EXPECT_EQ(tailPort("/Y /P2"), 2);
  EXPECT_EQ(tailPort("/y /port1"), 1);  // the word's last character counts
  EXPECT_EQ(tailPort("/Y"), 0);
  // The later port word wins.
  EXPECT_EQ(tailPort("/P1 /P2"), 2);
}

}  // namespace
}  // namespace varno::host
