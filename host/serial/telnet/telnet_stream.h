#pragma once
// The telnet byte stream both ways. IAC (FF) starts a command; a data byte FF travels as FF FF.
// Option requests are IAC verb option; a subnegotiation is IAC SB option data IAC SE, its data
// with FF doubled too. A direction that is not in binary mode also sends a lone CR as CR NUL.
//
// TelnetReader takes the bytes as they arrive, in pieces of any size: a sequence split across
// reads is finished by the next piece. Subnegotiations longer than `longestSubnegotiation` are
// dropped whole, so a peer cannot make it grow without bound.
// The encode functions append the wire form of data, a request or a subnegotiation.

#include <cstdint>
#include <span>
#include <vector>

#include "host/serial/telnet/telnet_protocol.h"

namespace varno::host::telnet {

class TelnetReader {
 public:
  static constexpr std::size_t longestSubnegotiation = 64;

  // What the stream holds, in order.
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void data(std::uint8_t byte) = 0;
    virtual void negotiation(const Negotiation& negotiation) = 0;
    // The option and the bytes between it and IAC SE, undoubled.
    virtual void subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) = 0;
    // A command without an option (NOP, BRK, AYT...).
    virtual void command(Command command) = 0;
  };

  // In binary mode CR NUL is two data bytes; otherwise it is a CR.
  void setBinary(bool binary) { binary_ = binary; }
  void read(std::span<const std::uint8_t> bytes, Handler& handler);

 private:
  enum class State : std::uint8_t {
    data,
    afterCarriageReturn,
    command,
    option,
    subnegotiationOption,
    subnegotiationData,
    subnegotiationCommand,
  };
  void readOne(std::uint8_t byte, Handler& handler);
  void readCommand(std::uint8_t byte, Handler& handler);
  void readSubnegotiation(std::uint8_t byte, Handler& handler);

  State state_ = State::data;
  bool binary_ = false;
  Command verb_ = Command::will;
  std::uint8_t subnegotiationOption_ = 0;
  bool subnegotiationTooLong_ = false;
  std::vector<std::uint8_t> payload_;
};

// `binary`: the sending direction is in binary mode.
void encodeData(std::span<const std::uint8_t> bytes, bool binary, std::vector<std::uint8_t>& out);
void encodeNegotiation(const Negotiation& negotiation, std::vector<std::uint8_t>& out);
void encodeSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload,
                          std::vector<std::uint8_t>& out);

}  // namespace varno::host::telnet
