#include "host/serial/telnet/telnet_connection.h"

#include <gtest/gtest.h>

#include <vector>

namespace varno::host::telnet {
namespace {

// Data and messages go into separate lists, each in order of arrival, so a payload byte leaking
// into the data would show up as an extra element.
class Received final : public TelnetConnection::Listener {
 public:
  void dataReceived(std::uint8_t byte) override { data.push_back(byte); }
  void comPortReceived(const ComPortMessage& message) override { messages.push_back(message); }
  std::vector<std::uint8_t> data;
  std::vector<ComPortMessage> messages;
};

// Passes what each end has to send to the other until neither has anything, one byte at a
// time, so every sequence is split.
void exchange(TelnetConnection& a, Received& toA, TelnetConnection& b, Received& toB) {
  // The loop ends only when both ends are quiet, so it relies on negotiation settling: two ends
  // that kept answering each other would never leave it.
  while (a.hasOutput() || b.hasOutput()) {
    for (const std::uint8_t byte : a.takeOutput()) {
      b.receive(std::span(&byte, 1), toB);
    }
    for (const std::uint8_t byte : b.takeOutput()) {
      a.receive(std::span(&byte, 1), toA);
    }
  }
}

TEST(TelnetConnection, ClientAndServerAgreeOnTheComPortOptionAndCarryBothKinds) {
  TelnetConnection client(Role::client);
  TelnetConnection server(Role::server);
  Received atClient;
  Received atServer;
  client.start();
  server.start();
  EXPECT_EQ(client.comPort(), OptionStatus::pending);
  // While the option is pending the message is turned down, and the lists compared at the end show
  // that it is not sent later either.
  EXPECT_FALSE(client.sendComPort({.command = ComPortCommand::setDataSize, .value = 8}));
  exchange(client, atClient, server, atServer);
  EXPECT_TRUE(client.settled());
  EXPECT_TRUE(server.settled());
  ASSERT_EQ(client.comPort(), OptionStatus::active);
  ASSERT_EQ(server.comPort(), OptionStatus::active);

  // Each special byte is here: FF has to be doubled on the wire, and CR followed by 0 would arrive
  // as a lone CR if the link were not binary.
  const std::vector<std::uint8_t> command{'A', 'T', 0xFF, '\r', 0};
  client.sendData(command);
  // As four bytes this rate is 00 00 FF FF, so doubling is put to the test inside a subnegotiation
  // too.
  const ComPortMessage rate{.command = ComPortCommand::setBaudRate, .value = 0xFFFF};
  EXPECT_TRUE(client.sendComPort(rate));
  const ComPortMessage state{
      .command = ComPortCommand::notifyModemState, .fromServer = true, .value = 0xFF};
  EXPECT_TRUE(server.sendComPort(state));
  server.sendData(command);
  exchange(client, atClient, server, atServer);
  // Binary both ways: CR NUL arrives as sent, FF as one byte.
  EXPECT_EQ(atServer.data, command);
  EXPECT_EQ(atClient.data, command);
  EXPECT_EQ(atServer.messages, std::vector{rate});
  EXPECT_EQ(atClient.messages, std::vector{state});
}

// A plain telnet server: refuses every option it is asked for.
TEST(TelnetConnection, AServerThatRefusesTheOptionLeavesItRefusedAndDataFlowing) {
  TelnetConnection client(Role::client);
  Received atClient;
  client.start();
  // With an empty policy this end answers WILL with DONT and DO with WONT.
  OptionNegotiation plain({});
  std::vector<std::uint8_t> answers;
  TelnetReader reader;
  class Answer final : public TelnetReader::Handler {
   public:
    Answer(OptionNegotiation& options, std::vector<std::uint8_t>& out)
        : options_(options), out_(out) {}
    void data(std::uint8_t) override {}
    void negotiation(const Negotiation& n) override {
      if (const auto answer = options_.received(n)) {
        encodeNegotiation(*answer, out_);
      }
    }
    void subnegotiation(std::uint8_t, std::span<const std::uint8_t>) override {}
    void command(Command) override {}

   private:
    OptionNegotiation& options_;
    std::vector<std::uint8_t>& out_;
  } answer(plain, answers);
  // One pass is enough: the client's opening requests are all read here, and the answers go back
  // in a single receive.
  reader.read(client.takeOutput(), answer);
  client.receive(answers, atClient);
  EXPECT_TRUE(client.settled());
  EXPECT_EQ(client.comPort(), OptionStatus::refused);
  EXPECT_FALSE(client.sendComPort({.command = ComPortCommand::setParity, .value = 1}));
  // Not binary: a CR goes as CR NUL and comes back as CR.
  const std::vector<std::uint8_t> line{'\r', 'x'};
  client.sendData(line);
  // The output was emptied before the answers came in, so this exact match also shows that the
  // client sent nothing in reply to the refusals.
  EXPECT_EQ(client.takeOutput(), (std::vector<std::uint8_t>{'\r', 0, 'x'}));
  const std::vector<std::uint8_t> reply{'\r', 0, 'y'};
  client.receive(reply, atClient);
  EXPECT_EQ(atClient.data, (std::vector<std::uint8_t>{'\r', 'y'}));
}

TEST(TelnetConnection, ComPortSubnegotiationsBeforeTheOptionIsAgreedAreIgnored) {
  TelnetConnection client(Role::client);
  Received atClient;
  std::vector<std::uint8_t> early;
  // A well-formed server message, notifyModemState with 0x30, so only the missing agreement can
  // keep it from the listener.
  encodeSubnegotiation(44, std::vector<std::uint8_t>{107, 0x30}, early);
  client.receive(early, atClient);
  EXPECT_TRUE(atClient.messages.empty());
}

// pyserial's client can lose its own WILL COM-PORT-OPTION in a race and still send its
// settings: a server that asked for the option takes them and answers, as ser2net does.
TEST(TelnetConnection, AServerTakesComPortRequestsThatCameBeforeTheClientsWill) {
  TelnetConnection server(Role::server);
  server.start();
  server.takeOutput();
  Received atServer;
  std::vector<std::uint8_t> early;
  encodeNegotiation({Command::doOption, 44}, early);
  encodeSubnegotiation(44, encodeComPort({.command = ComPortCommand::setBaudRate, .value = 9600}),
                       early);
  server.receive(early, atServer);
  ASSERT_EQ(atServer.messages.size(), 1u);
  EXPECT_EQ(atServer.messages[0].value, 9600u);
  EXPECT_TRUE(server.sendComPort(
      {.command = ComPortCommand::setBaudRate, .fromServer = true, .value = 9600}));
  std::vector<std::uint8_t> expected;
  encodeNegotiation({Command::will, 44}, expected);
  encodeSubnegotiation(
      44,
      encodeComPort({.command = ComPortCommand::setBaudRate, .fromServer = true, .value = 9600}),
      expected);
  EXPECT_EQ(server.takeOutput(), expected);
}

}  // namespace
}  // namespace varno::host::telnet
