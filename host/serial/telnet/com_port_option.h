#pragma once
// The COM port control option (RFC 2217): subnegotiations of option 44 that set and report a
// serial port's speed, frame, control lines and modem lines. The client sends a command's
// number; the server answers and notifies with the number plus 100. A value of 0 asks for the
// current setting.
//
// encodeComPort   the payload of a subnegotiation (after the option byte)
// decodeComPort   a payload read back, or nothing when it is not a well-formed message
// The helpers translate between the option's values and the UART's line settings and lines.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hw/serial_line.h"

namespace varno::host::telnet {

enum class ComPortCommand : std::uint8_t {
  signature = 0,
  setBaudRate = 1,
  setDataSize = 2,
  setParity = 3,
  setStopSize = 4,
  setControl = 5,
  notifyLineState = 6,
  notifyModemState = 7,
  flowControlSuspend = 8,
  flowControlResume = 9,
  setLineStateMask = 10,
  setModemStateMask = 11,
  purgeData = 12,
};

constexpr std::uint8_t serverCommandOffset = 100;

// SET-CONTROL values.
enum class ControlValue : std::uint8_t {
  requestFlowControl = 0,
  noFlowControl = 1,
  breakOn = 5,
  breakOff = 6,
  dtrOn = 8,
  dtrOff = 9,
  rtsOn = 11,
  rtsOff = 12,
};

// PURGE-DATA values: which of the server's buffers to empty.
enum class PurgeValue : std::uint8_t { receive = 1, transmit = 2, both = 3 };

// NOTIFY-MODEMSTATE bits.
namespace modemState {
constexpr std::uint8_t deltaClearToSend = 0x01;
constexpr std::uint8_t deltaDataSetReady = 0x02;
constexpr std::uint8_t trailingEdgeRing = 0x04;
constexpr std::uint8_t deltaCarrierDetect = 0x08;
constexpr std::uint8_t clearToSend = 0x10;
constexpr std::uint8_t dataSetReady = 0x20;
constexpr std::uint8_t ringIndicator = 0x40;
constexpr std::uint8_t carrierDetect = 0x80;
constexpr std::uint8_t all = 0xFF;
}  // namespace modemState

struct ComPortMessage {
  ComPortCommand command = ComPortCommand::signature;
  bool fromServer = false;
  std::uint32_t value = 0;  // the baud rate, or the one byte of the other commands
  std::string text = {};    // the signature
  bool operator==(const ComPortMessage&) const = default;
};

std::vector<std::uint8_t> encodeComPort(const ComPortMessage& message);
std::optional<ComPortMessage> decodeComPort(std::span<const std::uint8_t> payload);

// The option's values for the UART's frame; the rate is the nearest standard one.
std::uint32_t baudRateOf(const LineSettings& settings);
std::uint8_t dataSizeOf(const LineSettings& settings);
std::uint8_t parityOf(const LineSettings& settings);
std::uint8_t stopSizeOf(const LineSettings& settings);

// And back, for a server: nothing for a value it does not know.
std::optional<std::uint32_t> divisorFor(std::uint32_t baudRate);
std::optional<std::uint8_t> dataBitsFor(std::uint8_t dataSize);
std::optional<Parity> parityFor(std::uint8_t parity);
std::optional<std::uint8_t> stopHalfBitsFor(std::uint8_t stopSize);

ModemInputs modemInputsOf(std::uint8_t state);
std::uint8_t modemStateOf(const ModemInputs& inputs);

}  // namespace varno::host::telnet
