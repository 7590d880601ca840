#pragma once
// The telnet protocol's command bytes and the options a serial connection uses: binary
// transmission, echo, suppress go-ahead and the COM port control option.

#include <cstdint>

namespace varno::host::telnet {

enum class Command : std::uint8_t {
  subnegotiationEnd = 240,
  noOperation = 241,
  dataMark = 242,
  breakKey = 243,
  interruptProcess = 244,
  abortOutput = 245,
  areYouThere = 246,
  eraseCharacter = 247,
  eraseLine = 248,
  goAhead = 249,
  subnegotiationBegin = 250,
  will = 251,
  wont = 252,
  doOption = 253,
  dont = 254,
  interpretAsCommand = 255,
};

constexpr std::uint8_t iac = static_cast<std::uint8_t>(Command::interpretAsCommand);

enum class Option : std::uint8_t {
  binary = 0,
  echo = 1,
  suppressGoAhead = 3,
  comPort = 44,
};

// One option request or answer: WILL, WONT, DO or DONT and the option.
struct Negotiation {
  Command verb = Command::will;
  std::uint8_t option = 0;
  bool operator==(const Negotiation&) const = default;
};

}  // namespace varno::host::telnet
