#pragma once
// The serial device: COM1 and COM2 as channels. Opening parses the option text, obtains the
// rings and opens the port; bytes written pass through the output processing; reads take
// bytes by count; closing gives the port back.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "services/files/channels.h"
#include "services/serial/serial_options.h"
#include "services/serial/serial_port.h"
#include "services/text.h"

namespace varno {

struct Services;

// One serial device: its options, its driver state, and the channel it is open on.
struct SerialDevicePort {
  SerialOptions options;
  SerialPort driver;
  std::optional<int> channel;
  ChannelMode mode = ChannelMode::random;
  int recordLength = 0;
  std::uint8_t column = 0;
  std::uint8_t width = 255;  // 255: no automatic line ends
  bool lastWasCr = false;
};

struct SerialState {
  static constexpr std::uint16_t defaultCommBufferSize = 512;
  static constexpr std::uint16_t defaultTransmitSize = 512;

  // The program's one setting: the default receive ring size. 0 makes both ports unavailable;
  // 65535 means the default.
  std::uint16_t commBufferSize = defaultCommBufferSize;
  std::array<SerialDevicePort, 2> ports;
};

// The record of port 1 or 2.
SerialDevicePort& serialDevice(Services& services, int port);
const SerialDevicePort& serialDevice(const Services& services, int port);

// Opens serial port `port` (1 or 2) on `channel` with the option text after "COMn:".
// `recordLength` -1 is the default.
void openSerialChannel(Services& services, int port, std::string_view options, int channel,
                       int recordLength, ChannelMode mode);
// The bytes in the receive ring of the serial port open on `channel`.
std::int16_t bytesWaiting(Services& services, int channel);
// Exactly `count` bytes from the port open on `channel`, waiting for them as long as it takes.
Text readChannel(Services& services, std::int16_t count, int channel);

}  // namespace varno
