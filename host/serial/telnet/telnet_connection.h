#pragma once
// One end of a telnet connection that carries a serial line: the option negotiation, the byte
// stream both ways and the COM port control option, with no socket of its own. The owner hands
// it what arrived and sends what it gives out.
//
// A client asks to do the COM port option, a server asks the client to do it; both ask for
// binary transmission both ways and no go-aheads. The peer's echo is accepted (a server that
// says it echoes sends nothing more for it), every other option refused.
//
// start        the opening requests
// receive      bytes from the peer: data and COM port messages go to the listener
// sendData     data bytes, escaped
// sendComPort  a COM port message, once the option is in effect (dropped before; a server
//              also while its request waits)
// comPort      whether the option is in effect, still asked for, or refused
// takeOutput   the bytes to send to the peer

#include <cstdint>
#include <span>
#include <vector>

#include "host/serial/telnet/com_port_option.h"
#include "host/serial/telnet/option_negotiation.h"
#include "host/serial/telnet/telnet_stream.h"

namespace varno::host::telnet {

enum class Role : std::uint8_t { client, server };
enum class OptionStatus : std::uint8_t { pending, active, refused };

class TelnetConnection final : private TelnetReader::Handler {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void dataReceived(std::uint8_t byte) = 0;
    virtual void comPortReceived(const ComPortMessage& message) = 0;
  };

  explicit TelnetConnection(Role role);

  void start();
  void receive(std::span<const std::uint8_t> bytes, Listener& listener);
  void sendData(std::span<const std::uint8_t> bytes);
  bool sendComPort(const ComPortMessage& message);
  OptionStatus comPort() const;
  // False while any opening request waits for its answer.
  bool settled() const;
  std::vector<std::uint8_t> takeOutput();
  bool hasOutput() const { return !output_.empty(); }

 private:
  void data(std::uint8_t byte) override;
  void negotiation(const Negotiation& negotiation) override;
  void subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;
  void command(Command command) override;
  void ask(Side side, Option option);
  // Whether COM port messages are taken and sent: once the option is in effect, and on a
  // server while its request waits, as a client may send them before its WILL (pyserial can).
  bool takesComPort() const;
  // The side on which the COM port option runs: the client's.
  Side comPortSide() const { return role_ == Role::client ? Side::local : Side::remote; }

  Role role_;
  OptionNegotiation options_;
  TelnetReader reader_;
  std::vector<std::uint8_t> output_;
  Listener* listener_ = nullptr;
};

}  // namespace varno::host::telnet
