// The COM port control option as a client meets it from a server: any subnegotiation payload
// decodes to a message that encodes back to the same payload, or to nothing; and a client
// connection fed any bytes hands on only well-formed messages, answering in proportion.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/serial/telnet/com_port_option.h"
#include "host/serial/telnet/telnet_connection.h"

namespace {

using varno::fuzz::check;
using varno::host::telnet::ComPortMessage;
using varno::host::telnet::TelnetConnection;

// The most a client answers for one byte received: a negotiation of 3 bytes gets one answer.
constexpr std::size_t answerBytesPerByte = 1;

class Client final : public TelnetConnection::Listener {
 public:
  std::size_t dataBytes = 0;

 private:
  void dataReceived(std::uint8_t) override { ++dataBytes; }
  void comPortReceived(const ComPortMessage& message) override {
    const std::vector<std::uint8_t> payload = varno::host::telnet::encodeComPort(message);
    check(varno::host::telnet::decodeComPort(payload) == message,
          "a message handed on encodes and decodes to itself");
    varno::host::telnet::modemInputsOf(static_cast<std::uint8_t>(message.value));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto message = varno::host::telnet::decodeComPort(bytes)) {
    const std::vector<std::uint8_t> payload = varno::host::telnet::encodeComPort(*message);
    check(std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == payload,
          "a decoded payload encodes back to itself");
  }

  TelnetConnection connection(varno::host::telnet::Role::client);
  connection.start();
  const std::size_t opening = connection.takeOutput().size();
  Client client;
  varno::fuzz::FuzzInput input(data, size);
  const std::size_t pieceLength = 1 + input.byte() % 13;
  for (std::size_t at = 0; at < bytes.size(); at += pieceLength) {
    connection.receive(bytes.subspan(at, std::min(pieceLength, bytes.size() - at)), client);
  }
  check(client.dataBytes <= size, "no more data than bytes");
  check(connection.takeOutput().size() <= size * answerBytesPerByte + opening,
        "the answers stay in proportion to what was received");
  return 0;
}
