/*
 * Checks the coding of com-port messages and the conversion of their values to and from UART
 * settings. One table pairs messages with payloads, and a parameterised test runs every pair
 * through both encoder and decoder, which holds the two to the same bytes. A payload here starts
 * at the command byte and has no telnet framing, so an FF in it stands single. Payloads that must
 * not decode have their own test, and the last two tests use no payload at all.
 */
#include "host/serial/telnet/com_port_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varno::host::telnet {
namespace {

struct MessageCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string name;
  ComPortMessage message;
  std::vector<std::uint8_t> payload;
};

class ComPortMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ComPortMessages, EncodeAndDecodeBothWays) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(encodeComPort(c.message), c.payload);
  // An empty result is unequal to any message, so a payload that fails to decode fails here as
  // well.
  EXPECT_EQ(decodeComPort(c.payload), c.message);
}

using K = ComPortCommand;
ComPortMessage client(K command, std::uint32_t value) {
  return {.command = command, .value = value};
}
// The server's form of a command has a code 100 above the client's: setDataSize is 2 from the
// client and 102 from the server.
ComPortMessage server(K command, std::uint32_t value) {
  return {.command = command, .fromServer = true, .value = value};
}

const MessageCase messageCases[] = {
    // The rate goes in network byte order: 115200 is 00 01 C2 00.
    {"SetBaudRate", client(K::setBaudRate, 115200), {1, 0x00, 0x01, 0xC2, 0x00}},
    {"SetBaudRateAnswer", server(K::setBaudRate, 2400), {101, 0, 0, 0x09, 0x60}},
    {"SetDataSize", client(K::setDataSize, 7), {2, 7}},
    {"SetDataSizeAnswer", server(K::setDataSize, 8), {102, 8}},
    {"SetParity", client(K::setParity, 3), {3, 3}},
    {"SetParityAnswer", server(K::setParity, 1), {103, 1}},
    {"SetStopSize", client(K::setStopSize, 2), {4, 2}},
    {"SetStopSizeAnswer", server(K::setStopSize, 1), {104, 1}},
    {"SetControlDtrOn", client(K::setControl, 8), {5, 8}},
    {"SetControlAnswer", server(K::setControl, 12), {105, 12}},
    {"NotifyModemState", server(K::notifyModemState, 0x30), {107, 0x30}},
    {"NotifyLineState", server(K::notifyLineState, 0x60), {106, 0x60}},
    {"SetModemStateMask", client(K::setModemStateMask, 0xFF), {11, 0xFF}},
    {"SetModemStateMaskAnswer", server(K::setModemStateMask, 0xB0), {111, 0xB0}},
    {"PurgeData", client(K::purgeData, 3), {12, 3}},
    {"PurgeDataAnswer", server(K::purgeData, 1), {112, 1}},
    {"FlowControlSuspend", server(K::flowControlSuspend, 0), {108}},
    {"Signature",
     {.command = K::signature, .fromServer = true, .text = "ser2net"},
     {100, 's', 'e', 'r', '2', 'n', 'e', 't'}},
};

INSTANTIATE_TEST_SUITE_P(Table, ComPortMessages, ::testing::ValuesIn(messageCases),
                         [](const auto& test) { return test.param.name; });

TEST(ComPortMessages, MalformedPayloadsAreNoMessages) {
  // The length must match the command exactly: one byte short and one byte over are both refused,
  // not padded or cut.
  const std::vector<std::vector<std::uint8_t>> malformed{
      {},             // no command
      {1, 0, 0, 96},  // a rate of three bytes
      {2},            // a data size without its value
      {3, 1, 1},      // a parity with a byte too many
      {13, 0},        // no such command
      {113, 0},       // nor from the server
      {8, 0},         // suspend has no value
  };
  for (const auto& payload : malformed) {
    EXPECT_EQ(decodeComPort(payload), std::nullopt) << ::testing::PrintToString(payload);
  }
}

TEST(ComPortValues, FollowTheUartsFrameAndBack) {
  // 115200 / 47 is 2451: within 3 % of 2400, which is what a server is asked for.
  const LineSettings settings{
      .divisor = 47, .dataBits = 7, .parity = Parity::mark, .stopHalfBits = 3};
  EXPECT_EQ(baudRateOf(settings), 2400u);
  EXPECT_EQ(dataSizeOf(settings), 7);
  EXPECT_EQ(parityOf(settings), 4);
  EXPECT_EQ(stopSizeOf(settings), 3);  // 1.5 stop bits
  EXPECT_EQ(stopSizeOf(LineSettings{.stopHalfBits = 4}), 2);
  // The way back need not return the divisor it began with: 47 was reported as 2400, and 2400
  // gives 115200 / 48.
  EXPECT_EQ(divisorFor(2400), 48u);
  EXPECT_EQ(divisorFor(0), std::nullopt);
  EXPECT_EQ(dataBitsFor(4), std::nullopt);
  EXPECT_EQ(parityFor(5), Parity::space);
  EXPECT_EQ(parityFor(6), std::nullopt);
  // Code 3 and three half bits are the same number only by coincidence; two stop bits are code 2
  // but four half bits.
  EXPECT_EQ(stopHalfBitsFor(3), 3);
  EXPECT_EQ(stopHalfBitsFor(0), std::nullopt);
}

TEST(ComPortValues, ModemStateBitsAreTheLines) {
  // A delta bit tells of a change, not of a level, so clearToSend stays false in the expected
  // inputs.
  const ModemInputs inputs = modemInputsOf(modemState::dataSetReady | modemState::carrierDetect |
                                           modemState::deltaClearToSend);
  EXPECT_EQ(inputs, (ModemInputs{.dataSetReady = true, .dataCarrierDetect = true}));
  EXPECT_EQ(modemStateOf(ModemInputs{.clearToSend = true, .ringIndicator = true}),
            modemState::clearToSend | modemState::ringIndicator);
}

}  // namespace
}  // namespace varno::host::telnet
