/*
 * Drives a ModemListener over loopback from a telnet client in the same thread, so neither end
 * moves by itself. What a test queues on its client leaves only inside exchangeUntil, which in
 * turn sends the queued output, gives the listener a turn and reads what came back. Received data
 * and COM port messages pile up in the client for the whole test, and the expectations read them
 * there.
 */
#include "host/modem_server/modem_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/serial/telnet/telnet_connection.h"

namespace varno::host {
namespace {

using telnet::ComPortCommand;
using telnet::ComPortMessage;
using telnet::ControlValue;

constexpr int guardRounds = 3000;  // 10 ms each: only ever waited out when something is broken

// A client of the listener, served by the test's own loop.
class Client final : public telnet::TelnetConnection::Listener {
 public:
  explicit Client(ModemListener& listener) : listener_(listener) {
    // The kernel completes the handshake from the listen queue, so connecting works before the
    // listener has had a turn to accept.
    fd = connectTo(*parseEndpoint(listener.address()), 5000).fd;
    connection.start();
  }
  ~Client() override { ::close(fd); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void dataReceived(std::uint8_t byte) override { data.push_back(static_cast<char>(byte)); }
  void comPortReceived(const ComPortMessage& message) override { messages.push_back(message); }

  void send(ComPortCommand command, std::uint32_t value) {
    ASSERT_TRUE(connection.sendComPort({.command = command, .value = value}));
  }
  // Serves and reads until `done` holds or the peer closes; false if neither comes.
  template <typename Done>
  bool exchangeUntil(Done done) {
    for (int round = 0; round < guardRounds; ++round) {
      const std::vector<std::uint8_t> out = connection.takeOutput();
      // MSG_NOSIGNAL makes a send to a closed peer fail with an error; without it SIGPIPE would
      // end the whole test program.
      if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) {
        return false;
      }
      listener_.serveOnce(10);
      std::array<std::uint8_t, 512> buffer{};
      // The read must not block: the listener is served by this same loop and could then never
      // produce the bytes waited for. With nothing to read, length is -1 and the next round
      // follows.
      const ssize_t length = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (length == 0) {
        closed = true;
      } else if (length > 0) {
        connection.receive(std::span(buffer.data(), static_cast<std::size_t>(length)), *this);
      }
      // Checked after the read, so bytes or a close from this round already count. After a close
      // the result is still the condition's, which lets a caller wait for the close itself.
      if (done() || closed) {
        return done();
      }
    }
    return false;
  }
  // The last answer wins, and nullopt means none has come. Messages are never cleared, so an
  // answer to an earlier command of the same kind also satisfies a wait.
  std::optional<std::uint32_t> answer(ComPortCommand command) const {
    std::optional<std::uint32_t> value;
    for (const ComPortMessage& m : messages) {
      if (m.fromServer && m.command == command) {
        value = m.value;
      }
    }
    return value;
  }

  int fd = -1;
  telnet::TelnetConnection connection{telnet::Role::client};
  std::string data;
  std::vector<ComPortMessage> messages;
  bool closed = false;

 private:
  ModemListener& listener_;
};

struct ListenerTest : ::testing::Test {
  void SetUp() override {
    std::string problem;
    // Port 0 lets the kernel pick a free port; clients learn the real one from address().
    listener = ModemListener::open({"127.0.0.1", "0"}, {}, problem);
    ASSERT_TRUE(listener) << problem;
  }
  std::unique_ptr<ModemListener> listener;
};

TEST_F(ListenerTest, TakesTheLineSettingsAndLinesAnswersAndReportsTheModemLines) {
  Client client(*listener);
  ASSERT_TRUE(client.exchangeUntil(
      [&] { return client.connection.comPort() == telnet::OptionStatus::active; }));
  client.send(ComPortCommand::setBaudRate, 9600);
  client.send(ComPortCommand::setDataSize, 7);
  client.send(ComPortCommand::setParity, 3);  // even
  client.send(ComPortCommand::setStopSize, 2);
  client.send(ComPortCommand::setModemStateMask, 0xFF);
  client.send(ComPortCommand::setControl, static_cast<std::uint32_t>(ControlValue::dtrOn));
  // The control command was sent last on an ordered stream, so its answer serves as the sign that
  // the earlier ones are in; the checks below wait no further.
  ASSERT_TRUE(
      client.exchangeUntil([&] { return client.answer(ComPortCommand::setControl).has_value(); }));
  EXPECT_EQ(client.answer(ComPortCommand::setBaudRate), 9600u);
  EXPECT_EQ(client.answer(ComPortCommand::setDataSize), 7u);
  EXPECT_EQ(client.answer(ComPortCommand::setParity), 3u);
  EXPECT_EQ(client.answer(ComPortCommand::setStopSize), 2u);
  EXPECT_EQ(client.answer(ComPortCommand::setControl),
            static_cast<std::uint32_t>(ControlValue::dtrOn));
  // The built-in modem has DSR and CTS on while it is powered.
  const auto state = client.answer(ComPortCommand::notifyModemState);
  ASSERT_TRUE(state);
  // The mask leaves other reported bits out of the comparison.
  EXPECT_EQ(*state & (telnet::modemState::dataSetReady | telnet::modemState::clearToSend),
            telnet::modemState::dataSetReady | telnet::modemState::clearToSend);

  const std::string command = "ATM0H1\r";
  client.connection.sendData(
      std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
  ASSERT_TRUE(client.exchangeUntil([&] { return client.data.ends_with("OK\r\n"); })) << client.data;
  // The echo "ATM0H1\r" comes first, then the result "\r\nOK\r\n", hence two CRs in a row.
  EXPECT_EQ(client.data, "ATM0H1\r\r\nOK\r\n");
  EXPECT_TRUE(listener->modem().offHook());
}

TEST_F(ListenerTest, ASecondClientIsTurnedAwayWhileOneIsServed) {
  Client first(*listener);
  // The first client has to be taken before the second connects, or it would be open which of them
  // is served.
  ASSERT_TRUE(first.exchangeUntil([&] { return listener->hasClient(); }));
  Client second(*listener);
  EXPECT_TRUE(second.exchangeUntil([&] { return second.closed; }));
  EXPECT_TRUE(listener->hasClient());
  EXPECT_FALSE(first.closed);
}

}  // namespace
}  // namespace varno::host
