/*
 * Runs a scripted serial port server on a thread of its own, which accepts one client at a time
 * and plays the role its options choose. The server thread appends data bytes and COM port
 * messages to the records under the mutex, and the test's thread reads them as copies. Replies are
 * never written where they arise: they collect in the telnet connection or in a byte buffer and go
 * out at the start of the next round. Both loops wait in short polls so that the destructor's stop
 * flag is soon noticed.
 */
#include "tests/network/port_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>

#include "host/serial/tcp_socket.h"
#include "host/serial/telnet/telnet_connection.h"
#include "host/system/system_call.h"

namespace varno::test {

namespace {

using host::telnet::ComPortCommand;
using host::telnet::ComPortMessage;

// Also the step of the waiting functions, so their 30,000 ms limit comes to 3000 sleeps.
constexpr int pollMs = 10;

}  // namespace

PortServer::PortServer(PortServerOptions options) : options_(std::move(options)) {
  const host::TcpSocket socket = host::listenOn({"127.0.0.1", "0"});
  if (socket.fd < 0) {
    // Thrown before the thread exists, so nothing is left to join.
    throw std::runtime_error(socket.problem);
  }
  listener_ = socket.fd;
  address_ = host::localEndpoint(listener_);
  // Started last, because the thread uses the listening socket at once. The address is not written
  // again after this, so address() needs no lock.
  thread_ = std::thread([this] { serve(); });
}

PortServer::~PortServer() {
  // The thread polls the listening socket, so it has to be joined before that socket is closed.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

// The flag is set when the first client has been let go and is never reset, so a later call
// returns at once. By then all that was read from that client is in the records.
bool PortServer::waitUntilClosed() {
  for (int waited = 0; waited < 30'000 && !closed_; waited += pollMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return closed_;
}

bool PortServer::waitForData(std::string_view text) {
  for (int waited = 0; waited < 30'000; waited += pollMs) {
    // Searches everything received so far, so text that came before the call counts, as does text
    // split over several reads.
    if (data().find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return false;
}

std::vector<ComPortMessage> PortServer::messages() const {
  const std::lock_guard lock(mutex_);
  return messages_;
}

std::string PortServer::data() const {
  const std::lock_guard lock(mutex_);
  return data_;
}

// Takes no lock itself: messages() does, and locking the same non-recursive mutex here as well
// would deadlock.
std::vector<std::uint32_t> PortServer::controls() const {
  std::vector<std::uint32_t> values;
  for (const ComPortMessage& message : messages()) {
    if (message.command == ComPortCommand::setControl) {
      values.push_back(message.value);
    }
  }
  return values;
}

void PortServer::serve() {
  while (!stop_) {
    pollfd entry{.fd = listener_, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, pollMs) == 1) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client >= 0) {
        serveClient(client);
        ::close(client);
        // Set whichever side ended the connection, and only after the socket is closed.
        closed_ = true;
      }
    }
  }
}

void PortServer::serveClient(int client) {
  using Speaks = PortServerOptions::Speaks;
  const bool telnet = options_.speaks != Speaks::rawBytes;
  host::telnet::TelnetConnection connection(host::telnet::Role::server);
  // A server without the option: a plain negotiation that refuses what it is asked.
  host::telnet::OptionNegotiation plain({});
  host::telnet::TelnetReader plainReader;
  std::vector<std::uint8_t> out;
  bool answered = false;
  bool lost = false;

  // One handler for all three roles: the COM port connection calls dataReceived and
  // comPortReceived, the plain telnet reader calls data and negotiation, and the raw loop calls
  // dataReceived directly.
  struct Listener final : host::telnet::TelnetConnection::Listener,
                          host::telnet::TelnetReader::Handler {
    PortServer* server = nullptr;
    host::telnet::TelnetConnection* connection = nullptr;
    host::telnet::OptionNegotiation* plain = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    bool dtrRose = false;
    void dataReceived(std::uint8_t byte) override {
      const std::lock_guard lock(server->mutex_);
      server->data_.push_back(static_cast<char>(byte));
    }
    void comPortReceived(const ComPortMessage& message) override {
      {
        const std::lock_guard lock(server->mutex_);
        server->messages_.push_back(message);
      }
      if (message.command == ComPortCommand::setControl &&
          message.value == static_cast<std::uint32_t>(host::telnet::ControlValue::dtrOn) &&
          server->options_.closesWhenDtrRises) {
        // Only noted here, as the connection is still in the middle of receive(). The loop returns
        // right afterwards, before the output is taken again, so the answer queued below never
        // leaves.
        dtrRose = true;
      }
      ComPortMessage reply = message;
      reply.fromServer = true;
      // The message is already recorded at this point; only the answer is held back.
      if (message.command == ComPortCommand::setControl && !server->options_.answersControl) {
        return;
      }
      // The client's own value goes back as the accepted one, whatever it is.
      connection->sendComPort(reply);
      // The modem state follows the answer to the mask, and is sent whatever mask the client asked
      // for.
      if (message.command == ComPortCommand::setModemStateMask) {
        connection->sendComPort({.command = ComPortCommand::notifyModemState,
                                 .fromServer = true,
                                 .value = server->options_.modemState});
      }
    }
    void data(std::uint8_t byte) override { dataReceived(byte); }
    void negotiation(const host::telnet::Negotiation& n) override {
      if (const auto answer = plain->received(n)) {
        host::telnet::encodeNegotiation(*answer, *out);
      }
    }
    void subnegotiation(std::uint8_t, std::span<const std::uint8_t>) override {}
    void command(host::telnet::Command) override {}
  } listener;
  listener.server = this;
  listener.connection = &connection;
  listener.plain = &plain;
  listener.out = &out;

  // Only this role opens the negotiation; the plain telnet server just answers, and the raw one
  // never negotiates.
  if (options_.speaks == Speaks::comPort) {
    connection.start();
  }
  while (!stop_ && !lost) {
    if (options_.speaks == Speaks::comPort) {
      const std::vector<std::uint8_t> more = connection.takeOutput();
      out.insert(out.end(), more.begin(), more.end());
    }
    if (!out.empty() && !host::writeAll(client, out)) {
      return;
    }
    out.clear();
    pollfd entry{.fd = client, .events = POLLIN, .revents = 0};
    // A timeout goes back to the loop's condition, where the stop flag is seen, and sends anything
    // still queued.
    if (::poll(&entry, 1, pollMs) != 1) {
      continue;
    }
    std::array<std::uint8_t, 512> buffer{};
    const ssize_t length = ::read(client, buffer.data(), buffer.size());
    // Zero is the client's close and a negative length an error; either ends this client, and
    // serve() closes the socket.
    if (length <= 0) {
      return;
    }
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(length));
    if (options_.speaks == Speaks::comPort) {
      connection.receive(bytes, listener);
    } else if (options_.speaks == Speaks::telnetWithoutComPort) {
      plainReader.read(bytes, listener);
    } else {
      // Telnet sequences are not interpreted here, so a client that negotiates has those bytes
      // recorded as data.
      for (const std::uint8_t byte : bytes) {
        listener.dataReceived(byte);
      }
    }
    if (listener.dtrRose) {
      return;
    }
    // Looks through the whole record rather than this read, so a CR is found however the command
    // was split. The flag keeps the reply to one per connection.
    if (!answered && data().find('\r') != std::string::npos) {
      answered = true;
      if (options_.closesAtTheCommand) {
        return;
      }
      const std::vector<std::uint8_t> reply(options_.reply.begin(), options_.reply.end());
      // Each role needs its own form: the connection or the encoder frames the reply as telnet
      // data, while raw bytes go out as they are.
      if (options_.speaks == Speaks::comPort) {
        connection.sendData(reply);
      } else if (telnet) {
        host::telnet::encodeData(reply, false, out);
      } else {
        out.insert(out.end(), reply.begin(), reply.end());
      }
    }
  }
}

}  // namespace varno::test
