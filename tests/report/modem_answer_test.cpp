/*
 * Feeds modemAnswer the raw bytes that came back from a modem and checks the outcome, the text of
 * the result code and whether that code was numeric. Each row of the table at the end becomes one
 * test of its own, named after the row.
 */
#include "report/modem_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace varno::report {
namespace {

using Outcome = ModemAnswer::Outcome;

// The name ends up in the test's name, so it must be unique and hold only letters and digits,
// without spaces or hyphens.
struct AnswerCase {
  const char* name;
  std::string received;
  Outcome outcome;
  std::string result;
  bool numeric;
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreRecognisedInWhatCameBack) {
  const AnswerCase& c = GetParam();
  const ModemAnswer answer = modemAnswer(c.received);
  EXPECT_EQ(answer.outcome, c.outcome);
  EXPECT_EQ(answer.result, c.result);
  EXPECT_EQ(answer.numeric, c.numeric);
}

// A result code counts only as a whole line: the digits in the echo ATM0H1 are passed over, and so
// is the OK in NOT OK. A ring is skipped in both forms: in "2\r0\r" the 2 is the ring, and the 0
// after it gives the outcome ok with the result "0".
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    testing::Values(
        AnswerCase{"Nothing", "", Outcome::none, "", false},
        AnswerCase{"EchoAndOk", "ATM0H1\r\r\nOK\r\n", Outcome::ok, "OK", false},
        AnswerCase{"OkWithoutEcho", "\r\nOK\r\n", Outcome::ok, "OK", false},
        AnswerCase{"EchoAlone", "ATM0H1\r", Outcome::noResultCode, "", false},
        AnswerCase{"Error", "ATM0H1\r\r\nERROR\r\n", Outcome::failure, "ERROR", false},
        AnswerCase{"NoCarrier", "\r\nNO CARRIER\r\n", Outcome::failure, "NO CARRIER", false},
        AnswerCase{"Busy", "\r\nBUSY\r\n", Outcome::failure, "BUSY", false},
        AnswerCase{"NoDialtone", "\r\nNO DIALTONE\r\n", Outcome::failure, "NO DIALTONE", false},
        AnswerCase{"NoAnswer", "\r\nNO ANSWER\r\n", Outcome::failure, "NO ANSWER", false},
        AnswerCase{"ConnectWithSpeed", "\r\nCONNECT 2400\r\n", Outcome::connect, "CONNECT 2400",
                   false},
        AnswerCase{"NumericOk", "ATM0H1\r0\r", Outcome::ok, "0", true},
        AnswerCase{"NumericError", "4\r", Outcome::failure, "4", true},
        AnswerCase{"NumericConnect2400", "10\r", Outcome::connect, "10", true},
        AnswerCase{"RingIsNoAnswerToACommand", "\r\nRING\r\n\r\nOK\r\n", Outcome::ok, "OK", false},
        AnswerCase{"NumericRingPassedOver", "2\r0\r", Outcome::ok, "0", true},
        AnswerCase{"NoiseOnly", "\x7f\xff+++", Outcome::noResultCode, "", false},
        AnswerCase{"OkInsideALineIsNoResultCode", "\r\nNOT OK\r\n", Outcome::noResultCode, "",
                   false},
        AnswerCase{"LowerCaseEchoPassedOver", "atm0h1\r\r\nOK\r\n", Outcome::ok, "OK", false},
        AnswerCase{"FirstResultCodeCounts", "\r\nERROR\r\n\r\nOK\r\n", Outcome::failure, "ERROR",
                   false},
        AnswerCase{"AnswerCutOffBeforeItsLineEnd", "ATM0H1\r\r\nOK", Outcome::ok, "OK", false}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace varno::report
