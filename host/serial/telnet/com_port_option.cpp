/*
 * Converts COM port messages to and from payload bytes, and UART settings to and from the option's
 * numbers. encodeComPort and decodeComPort mirror each other: the command byte decides whether
 * text, four bytes, one byte or nothing follows, so a change to one switch needs the same change
 * in the other. The functions keep no state. Going from the UART, an unlisted parity or stop
 * setting falls back to a default; coming from the peer, an unknown number gives nothing.
 */
#include "host/serial/telnet/com_port_option.h"

#include <array>

#include "host/serial/line_speed.h"

namespace varno::host::telnet {

namespace {

constexpr std::size_t baudRateBytes = 4;

// Parity as the option numbers it: 1 none, 2 odd, 3 even, 4 mark, 5 space.
constexpr std::array parityValues{Parity::none, Parity::odd, Parity::even, Parity::mark,
                                  Parity::space};

// Stop sizes: 1 is one stop bit, 2 two, 3 one and a half.
struct StopSize {
  std::uint8_t value;
  // Counted in halves, so that one and a half stop bits is the whole number 3.
  std::uint8_t halfBits;
};
constexpr std::array stopSizes{StopSize{1, 2}, StopSize{2, 4}, StopSize{3, 3}};

constexpr std::uint8_t firstDataSize = 5;
constexpr std::uint8_t lastDataSize = 8;

}  // namespace

std::vector<std::uint8_t> encodeComPort(const ComPortMessage& message) {
  const auto number = static_cast<std::uint8_t>(message.command);
  // One element to start with, the command byte: setBaudRate is 1 from a client and 101 from a
  // server.
  std::vector<std::uint8_t> payload(
      1, message.fromServer ? static_cast<std::uint8_t>(number + serverCommandOffset) : number);
  switch (message.command) {
    case ComPortCommand::signature:
      for (const char c : message.text) {
        payload.push_back(static_cast<std::uint8_t>(c));
      }
      break;
    case ComPortCommand::setBaudRate:
      // Highest byte first. The test decrements `i` after comparing, so the unsigned index runs 3,
      // 2, 1, 0 and stops without wrapping; 9600 (0x2580) goes out as 00 00 25 80.
      for (std::size_t i = baudRateBytes; i-- > 0;) {
        payload.push_back(static_cast<std::uint8_t>(message.value >> (8 * i)));
      }
      break;
    case ComPortCommand::flowControlSuspend:
    case ComPortCommand::flowControlResume:
      break;
    default:
      // One byte is sent, so a value above 255 would lose its upper bits.
      payload.push_back(static_cast<std::uint8_t>(message.value));
      break;
  }
  return payload;
}

std::optional<ComPortMessage> decodeComPort(std::span<const std::uint8_t> payload) {
  if (payload.empty()) {
    return std::nullopt;
  }
  std::uint8_t number = payload[0];
  ComPortMessage message;
  if (number >= serverCommandOffset) {
    message.fromServer = true;
    number = static_cast<std::uint8_t>(number - serverCommandOffset);
  }
  // Checked before the cast, so that `command` holds one of the named values: 13 to 99 are
  // refused, and so is 113 and up once the offset is taken off.
  if (number > static_cast<std::uint8_t>(ComPortCommand::purgeData)) {
    return std::nullopt;
  }
  message.command = static_cast<ComPortCommand>(number);
  const std::span<const std::uint8_t> value = payload.subspan(1);
  switch (message.command) {
    case ComPortCommand::signature:
      // Any length is accepted, including none, which leaves the text empty.
      message.text.assign(value.begin(), value.end());
      return message;
    case ComPortCommand::setBaudRate:
      if (value.size() != baudRateBytes) {
        return std::nullopt;
      }
      for (const std::uint8_t byte : value) {
        // The shift binds tighter than the or: 00 00 25 80 builds up 0, 0, 0x25, 0x2580. The size
        // check above means nothing is shifted out.
        message.value = message.value << 8 | byte;
      }
      return message;
    case ComPortCommand::flowControlSuspend:
    case ComPortCommand::flowControlResume:
      return value.empty() ? std::optional(message) : std::nullopt;
    default:
      if (value.size() != 1) {
        return std::nullopt;
      }
      message.value = value[0];
      return message;
  }
}

// Falls back to the line's own bit rate when standardRateOf has no match.
std::uint32_t baudRateOf(const LineSettings& settings) {
  return standardRateOf(settings).value_or(settings.bitRate());
}

std::uint8_t dataSizeOf(const LineSettings& settings) {
  return settings.dataBits;
}

std::uint8_t parityOf(const LineSettings& settings) {
  for (std::size_t i = 0; i < parityValues.size(); ++i) {
    if (parityValues[i] == settings.parity) {
      // The table's position gives the number: even is at index 2, so 3. Reordering the table
      // would change what is sent.
      return static_cast<std::uint8_t>(i + 1);
    }
  }
  return 1;
}

std::uint8_t stopSizeOf(const LineSettings& settings) {
  for (const StopSize& size : stopSizes) {
    if (size.halfBits == settings.stopHalfBits) {
      return size.value;
    }
  }
  return 1;
}

std::optional<std::uint32_t> divisorFor(std::uint32_t baudRate) {
  // Zero would divide by zero; a rate above the clock is refused, so the divisor is at least 1.
  if (baudRate == 0 || baudRate > LineSettings::clockRateHz) {
    return std::nullopt;
  }
  // Adding half the rate first rounds to the nearest divisor. With a clock of 1000 and a rate of
  // 400, 1200 / 400 gives 3, where plain division gives 2.
  return (LineSettings::clockRateHz + baudRate / 2) / baudRate;
}

std::optional<std::uint8_t> dataBitsFor(std::uint8_t dataSize) {
  if (dataSize < firstDataSize || dataSize > lastDataSize) {
    return std::nullopt;
  }
  return dataSize;
}

std::optional<Parity> parityFor(std::uint8_t parity) {
  // Zero must go before the subtraction below; 1 to 5 become indexes 0 to 4.
  if (parity == 0 || parity > parityValues.size()) {
    return std::nullopt;
  }
  return parityValues[parity - 1];
}

std::optional<std::uint8_t> stopHalfBitsFor(std::uint8_t stopSize) {
  for (const StopSize& size : stopSizes) {
    if (size.value == stopSize) {
      return size.halfBits;
    }
  }
  return std::nullopt;
}

// Reads the four level bits and ignores the change bits in the low half: 0x31 gives clear to send
// and data set ready.
ModemInputs modemInputsOf(std::uint8_t state) {
  return ModemInputs{
      .clearToSend = (state & modemState::clearToSend) != 0,
      .dataSetReady = (state & modemState::dataSetReady) != 0,
      .dataCarrierDetect = (state & modemState::carrierDetect) != 0,
      .ringIndicator = (state & modemState::ringIndicator) != 0,
  };
}

// The change bits stay 0 here; a caller that reports changes has to add them. Clear to send with
// carrier detect gives 0x90.
std::uint8_t modemStateOf(const ModemInputs& inputs) {
  return static_cast<std::uint8_t>((inputs.clearToSend ? modemState::clearToSend : 0) |
                                   (inputs.dataSetReady ? modemState::dataSetReady : 0) |
                                   (inputs.dataCarrierDetect ? modemState::carrierDetect : 0) |
                                   (inputs.ringIndicator ? modemState::ringIndicator : 0));
}

}  // namespace varno::host::telnet
