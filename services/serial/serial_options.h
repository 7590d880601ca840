#pragma once
// The line settings and options of a serial device name: "COM1:2400,N,8,1,RS,CS0".

#include <cstdint>
#include <optional>
#include <string_view>

namespace varno {

enum class StopBits : std::uint8_t { one, oneAndHalf, two };

struct SerialOptions {
  std::uint16_t speed = 300;
  std::uint8_t parity = 'E';  // N, O, E, M or S
  std::uint8_t dataBits = 7;
  StopBits stopBits = StopBits::one;
  std::uint16_t cdTimeout = 0;
  std::uint16_t csTimeout = 1000;
  std::uint16_t dsTimeout = 1000;
  std::uint16_t openTimeout = 10000;
  std::uint16_t receiveSize = 0;   // 0: commBufferSize
  std::uint16_t transmitSize = 0;  // 0: 512
  bool rtsOff = false;
  bool parityCheck = false;
  bool addLineFeed = false;
  bool binaryData = true;
  bool modeGiven = false;
  bool csGiven = false;
  bool openGiven = false;

  bool operator==(const SerialOptions&) const = default;
};

// The option text is what follows "COMn:". Nothing when it is malformed (Bad file name).
std::optional<SerialOptions> parseSerialOptions(std::string_view text);

}  // namespace varno
