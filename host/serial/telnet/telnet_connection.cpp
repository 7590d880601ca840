/*
 * Joins the negotiation, the stream reader and the COM port codec into one connection that works
 * on buffers. Incoming bytes go through receive to the reader, which calls back into the private
 * handlers; these pass data and messages to the listener and put negotiation answers in `output_`.
 * Outgoing data, messages and requests join the same buffer, so they leave in the order they were
 * made when the owner calls takeOutput.
 */
#include "host/serial/telnet/telnet_connection.h"

namespace varno::host::telnet {

namespace {

constexpr std::uint8_t byteOf(Option option) {
  return static_cast<std::uint8_t>(option);
}

OptionNegotiation::Policy policyFor(Role role) {
  OptionNegotiation::Policy policy;
  // What the peer may switch on by its own request; options not set here are refused.
  for (const Option option : {Option::binary, Option::suppressGoAhead}) {
    policy.local[byteOf(option)] = true;
    policy.remote[byteOf(option)] = true;
  }
  if (role == Role::client) {
    policy.local[byteOf(Option::comPort)] = true;
    policy.remote[byteOf(Option::echo)] = true;
  } else {
    // A client may ask the server to do the option too (pyserial does); ser2net agrees.
    policy.local[byteOf(Option::comPort)] = true;
    policy.remote[byteOf(Option::comPort)] = true;
  }
  return policy;
}

}  // namespace

TelnetConnection::TelnetConnection(Role role) : role_(role), options_(policyFor(role)) {}

void TelnetConnection::ask(Side side, Option option) {
  // No verb comes back when the option is already on or being negotiated, and then nothing is
  // queued.
  if (const auto verb = options_.request(side, byteOf(option), true)) {
    encodeNegotiation(*verb, output_);
  }
}

void TelnetConnection::start() {
  ask(comPortSide(), Option::comPort);
  for (const Side side : {Side::local, Side::remote}) {
    ask(side, Option::binary);
    ask(side, Option::suppressGoAhead);
  }
}

void TelnetConnection::receive(std::span<const std::uint8_t> bytes, Listener& listener) {
  // Set just for this call, because the reader's callbacks use it; the connection keeps no hold on
  // the listener afterwards.
  listener_ = &listener;
  reader_.read(bytes, *this);
  listener_ = nullptr;
}

void TelnetConnection::sendData(std::span<const std::uint8_t> bytes) {
  // The mode is looked up at each call, so bytes queued before binary was agreed keep the encoding
  // they got then.
  encodeData(bytes, options_.enabled(Side::local, byteOf(Option::binary)), output_);
}

bool TelnetConnection::sendComPort(const ComPortMessage& message) {
  if (!takesComPort()) {
    return false;
  }
  encodeSubnegotiation(byteOf(Option::comPort), encodeComPort(message), output_);
  return true;
}

OptionStatus TelnetConnection::comPort() const {
  if (options_.enabled(comPortSide(), byteOf(Option::comPort))) {
    return OptionStatus::active;
  }
  // An option never asked for is neither enabled nor pending, so this also says refused before
  // start.
  return options_.pending(comPortSide(), byteOf(Option::comPort)) ? OptionStatus::pending
                                                                  : OptionStatus::refused;
}

bool TelnetConnection::takesComPort() const {
  const OptionStatus status = comPort();
  return status == OptionStatus::active ||
         (role_ == Role::server && status == OptionStatus::pending);
}

// Refused options count as settled too, and before start the result is true because nothing is
// waiting.
bool TelnetConnection::settled() const {
  for (const Side side : {Side::local, Side::remote}) {
    for (const Option option : {Option::binary, Option::suppressGoAhead, Option::comPort}) {
      if (options_.pending(side, byteOf(option))) {
        return false;
      }
    }
  }
  return true;
}

std::vector<std::uint8_t> TelnetConnection::takeOutput() {
  std::vector<std::uint8_t> bytes;
  // The swap leaves `output_` empty, so the same bytes are not handed out twice.
  bytes.swap(output_);
  return bytes;
}

void TelnetConnection::data(std::uint8_t byte) {
  listener_->dataReceived(byte);
}

void TelnetConnection::negotiation(const Negotiation& negotiation) {
  if (const auto answer = options_.received(negotiation)) {
    encodeNegotiation(*answer, output_);
  }
  // Set again after each verb, as the peer's side decides how incoming bytes are to be read; our
  // own side matters to sendData instead.
  reader_.setBinary(options_.enabled(Side::remote, byteOf(Option::binary)));
}

void TelnetConnection::subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
  // Other options, messages that come too early and malformed payloads are dropped without an
  // answer.
  if (option != byteOf(Option::comPort) || !takesComPort()) {
    return;
  }
  if (const auto message = decodeComPort(payload)) {
    listener_->comPortReceived(*message);
  }
}

void TelnetConnection::command(Command) {
  // NOP, go-ahead, break key and the like mean nothing to a serial line.
}

}  // namespace varno::host::telnet
