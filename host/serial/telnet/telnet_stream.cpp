/*
 * Turns received telnet bytes into handler calls, one byte at a time, and builds the wire form of
 * outgoing data, requests and subnegotiations. The reader is a state machine: read passes each
 * byte to readOne, which acts on state_ and leaves the byte after an IAC to readCommand and the
 * inside of a subnegotiation to readSubnegotiation. The verb, option and payload gathered so far
 * stay in members between calls. The encode functions keep no state and append to the caller's
 * buffer.
 */
#include "host/serial/telnet/telnet_stream.h"

namespace varno::host::telnet {

namespace {

constexpr std::uint8_t carriageReturn = '\r';
constexpr std::uint8_t nul = 0;

constexpr std::uint8_t byteOf(Command command) {
  return static_cast<std::uint8_t>(command);
}

void appendDoubled(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  for (const std::uint8_t byte : bytes) {
    out.push_back(byte);
    if (byte == iac) {
      out.push_back(iac);
    }
  }
}

}  // namespace

void TelnetReader::read(std::span<const std::uint8_t> bytes, Handler& handler) {
  for (const std::uint8_t byte : bytes) {
    readOne(byte, handler);
  }
}

void TelnetReader::readOne(std::uint8_t byte, Handler& handler) {
  switch (state_) {
    case State::afterCarriageReturn:
      // The state goes back first because a byte other than NUL is handled as data by the next
      // case, where it may be an IAC or another CR: 0D 00 41 hands on 0D 41, and 0D 0D 00 hands on
      // 0D 0D.
      state_ = State::data;
      if (byte == nul) {
        return;  // CR NUL is a CR, which was handed on already
      }
      [[fallthrough]];
    case State::data:
      if (byte == iac) {
        state_ = State::command;
        return;
      }
      handler.data(byte);
      if (byte == carriageReturn && !binary_) {
        state_ = State::afterCarriageReturn;
      }
      return;
    case State::command:
      readCommand(byte, handler);
      return;
    case State::option:
      state_ = State::data;
      handler.negotiation(Negotiation{verb_, byte});
      return;
    case State::subnegotiationOption:
      subnegotiationOption_ = byte;
      subnegotiationTooLong_ = false;
      payload_.clear();
      state_ = State::subnegotiationData;
      return;
    case State::subnegotiationData:
    case State::subnegotiationCommand:
      readSubnegotiation(byte, handler);
      return;
  }
}

void TelnetReader::readCommand(std::uint8_t byte, Handler& handler) {
  state_ = State::data;
  switch (static_cast<Command>(byte)) {
    case Command::interpretAsCommand:
      handler.data(iac);
      return;
    case Command::will:
    case Command::wont:
    case Command::doOption:
    case Command::dont:
      verb_ = static_cast<Command>(byte);
      state_ = State::option;
      return;
    case Command::subnegotiationBegin:
      state_ = State::subnegotiationOption;
      return;
    default:
      // An SE outside a subnegotiation passes this test too and reaches the handler as a command.
      if (byte >= byteOf(Command::subnegotiationEnd)) {
        handler.command(static_cast<Command>(byte));
      }
      return;  // anything below SE is no command: it is dropped with its IAC
  }
}

void TelnetReader::readSubnegotiation(std::uint8_t byte, Handler& handler) {
  if (state_ == State::subnegotiationCommand) {
    // For FF FF the state is data again and control runs on to the length check, which stores a
    // single FF.
    state_ = State::subnegotiationData;
    if (byte == byteOf(Command::subnegotiationEnd)) {
      state_ = State::data;
      if (!subnegotiationTooLong_) {
        handler.subnegotiation(subnegotiationOption_, payload_);
      }
      payload_.clear();
      return;
    }
    if (byte != iac) {
      // IAC and anything but IAC or SE: the peer broke off; the command counts on its own.
      payload_.clear();
      // readCommand sets state_ to data before it looks at the byte, so an IAC SB here opens a new
      // subnegotiation.
      readCommand(byte, handler);
      return;
    }
  } else if (byte == iac) {
    state_ = State::subnegotiationCommand;
    return;
  }
  if (payload_.size() < longestSubnegotiation) {
    payload_.push_back(byte);
  } else {
    // Bytes 1 to 64 are kept and the 65th only sets this flag; reading goes on to IAC SE, so the
    // excess is not taken for line data.
    subnegotiationTooLong_ = true;
  }
}

void encodeData(std::span<const std::uint8_t> bytes, bool binary, std::vector<std::uint8_t>& out) {
  for (const std::uint8_t byte : bytes) {
    out.push_back(byte);
    if (byte == iac) {
      out.push_back(iac);
    } else if (byte == carriageReturn && !binary) {
      out.push_back(nul);
    }
  }
}

void encodeNegotiation(const Negotiation& negotiation, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {iac, byteOf(negotiation.verb), negotiation.option});
}

void encodeSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload,
                          std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {iac, byteOf(Command::subnegotiationBegin)});
  appendDoubled(std::span(&option, 1), out);
  // Doubling keeps an FF in the payload from being read as the start of IAC SE: option 44 with
  // payload 05 FF goes out as FF FA 2C 05 FF FF FF F0.
  appendDoubled(payload, out);
  out.insert(out.end(), {iac, byteOf(Command::subnegotiationEnd)});
}

}  // namespace varno::host::telnet
