/*
 * Turns a serial port into a channel. openSerialChannel checks the request, parses the options,
 * obtains both rings and opens the port, and only then marks the device as open and adds a channel
 * record. Written bytes run through processOutputByte, which follows the column and treats control
 * bytes by the mode, and leave by sendSerialByte; reads find the port by its channel number and
 * take bytes from the receive ring. The record in services.serial.ports holds the state that all
 * of this shares.
 */
#include "services/serial/serial_device.h"

#include <memory>

#include "services/services.h"

namespace varno {

namespace {

constexpr int randomRecordLength = 128;
constexpr std::uint8_t noWidth = 255;
constexpr std::uint8_t tabStop = 8;
constexpr std::uint8_t endOfFileByte = 26;
constexpr std::uint16_t unsetCommBufferSize = 65535;

// BIN and ASC need two tests, not one, because an opening without either is a third case:
// binaryData is true then but modeGiven false, so output still follows the column and reads ignore
// byte 26.
bool binaryWritten(const SerialOptions& options) {
  return options.modeGiven && options.binaryData;
}
bool asciiWritten(const SerialOptions& options) {
  return options.modeGiven && !options.binaryData;
}

void sendCarriageReturn(Services& services, int port) {
  SerialDevicePort& device = serialDevice(services, port);
  sendSerialByte(services, port, '\r');
  if (device.options.addLineFeed) {
    sendSerialByte(services, port, '\n');
  }
  device.column = 0;
  device.lastWasCr = true;
}

void sendPrintable(Services& services, int port, std::uint8_t byte) {
  SerialDevicePort& device = serialDevice(services, port);
  sendSerialByte(services, port, byte);
  device.lastWasCr = false;
  ++device.column;
  // With width 80 the 80th byte brings the carriage return at once, without waiting for an 81st.
  if (device.width != noWidth && device.column >= device.width) {
    sendCarriageReturn(services, port);
  }
}

void processOutputByte(Services& services, int port, std::uint8_t byte) {
  SerialDevicePort& device = serialDevice(services, port);
  if (binaryWritten(device.options)) {
    sendSerialByte(services, port, byte);
    return;
  }
  const bool ascii = asciiWritten(device.options);
  if (byte >= ' ') {
    sendPrintable(services, port, byte);
    return;
  }
  switch (byte) {
    case '\r':
      sendCarriageReturn(services, port);
      return;
    case '\n':
      // After ASC a line feed right behind a carriage return is dropped, but only once: CR LF LF
      // still sends the second LF, because lastWasCr is cleared below.
      if (!(ascii && device.lastWasCr)) {
        sendSerialByte(services, port, byte);
      }
      break;
    case '\t':
      if (ascii) {
        // At least one blank goes out: from column 5 three reach column 8, and from 8 eight reach
        // 16. A line end from sendPrintable sets the column to 0, which ends the loop as well.
        do {
          sendPrintable(services, port, ' ');
        } while (device.column % tabStop != 0);
        return;
      }
      sendSerialByte(services, port, byte);
      break;
    case '\b':
      sendSerialByte(services, port, byte);
      if (device.column > 0) {
        --device.column;
      }
      break;
    default:
      sendSerialByte(services, port, byte);
      break;
  }
  device.lastWasCr = false;
}

class SerialChannelDevice final : public ChannelDevice {
 public:
  explicit SerialChannelDevice(int port) : port_(port) {}

  void writeByte(Services& services, Channel& channel, std::uint8_t byte) override {
    processOutputByte(services, port_, byte);
    channel.column = serialDevice(services, port_).column;
  }
  void writeLineEnd(Services& services, Channel& channel) override {
    writeByte(services, channel, '\r');
  }
  void close(Services& services, Channel&) override {
    // closeSerialPort still needs the device's options and mode, so only the channel number is
    // cleared here.
    serialDevice(services, port_).channel.reset();
    closeSerialPort(services, port_);
  }

 private:
  int port_;
};

// A size from RB wins; RB0 or a bare RB reads as 0 and so falls back to the program's setting.
std::uint16_t receiveRingSize(const SerialState& serial, const SerialOptions& options) {
  if (options.receiveSize != 0) {
    return options.receiveSize;
  }
  return serial.commBufferSize == unsetCommBufferSize ? SerialState::defaultCommBufferSize
                                                      : serial.commBufferSize;
}

std::uint16_t transmitRingSize(const SerialOptions& options) {
  return options.transmitSize != 0 ? options.transmitSize : SerialState::defaultTransmitSize;
}

void checkChannelRequest(Services& services, int channel, int recordLength, ChannelMode mode) {
  checkNewChannel(services, channel, recordLength, OpenedBy::deviceName);
  if (mode == ChannelMode::binary) {
    raiseError(services, runError::badFileMode);
  }
}

void obtainRings(Services& services, SerialDevicePort& device) {
  SerialState& serial = services.serial;
  // The setting 0 shuts the ports even when the options give a size with RB.
  if (serial.commBufferSize == 0) {
    raiseError(services, runError::deviceUnavailable);
  }
  SerialPort& driver = device.driver;
  if (!obtainRing(services.pc, driver.receiveRing, receiveRingSize(serial, device.options))) {
    raiseError(services, runError::outOfMemory);
  }
  if (!obtainRing(services.pc, driver.transmitRing, transmitRingSize(device.options))) {
    // The first ring goes back to DOS before the error, or its block would stay taken with no
    // channel owning it.
    releaseRing(services.pc, driver.receiveRing);
    raiseError(services, runError::outOfMemory);
  }
}

// An unknown channel is a bad number; a known one that is on no serial port is a bad mode.
int serialPortOn(Services& services, int channel) {
  if (!services.channels.find(channel)) {
    raiseError(services, runError::badFileNameOrNumber);
  }
  for (int port = 1; port <= 2; ++port) {
    if (serialDevice(services, port).channel == channel) {
      return port;
    }
  }
  raiseError(services, runError::badFileMode);
}

}  // namespace

SerialDevicePort& serialDevice(Services& services, int port) {
  return services.serial.ports.at(static_cast<std::size_t>(port - 1));
}

const SerialDevicePort& serialDevice(const Services& services, int port) {
  return services.serial.ports.at(static_cast<std::size_t>(port - 1));
}

void openSerialChannel(Services& services, int port, std::string_view optionText, int channel,
                       int recordLength, ChannelMode mode) {
  checkChannelRequest(services, channel, recordLength, mode);
  SerialDevicePort& device = serialDevice(services, port);
  if (device.channel) {
    raiseError(services, runError::fileAlreadyOpen);
  }
  const std::optional<SerialOptions> options = parseSerialOptions(optionText);
  if (!options) {
    raiseError(services, runError::badFileName);
  }
  // Stored before the rings are obtained, whose sizes come from these options.
  device.options = *options;
  obtainRings(services, device);
  if (const std::uint16_t error = tryOpenSerialPort(services, port, device.options)) {
    // A failed opening leaves device.channel empty, so the port can be opened again.
    releaseRing(services.pc, device.driver.receiveRing);
    releaseRing(services.pc, device.driver.transmitRing);
    raiseError(services, error);
  }
  device.channel = channel;
  device.mode = mode;
  // Only random mode keeps a length: the default becomes 128, a given 64 stays 64.
  device.recordLength = mode != ChannelMode::random           ? 0
                        : recordLength == defaultRecordLength ? randomRecordLength
                                                              : recordLength;
  device.column = 0;
  device.width = noWidth;
  device.lastWasCr = false;
  auto record = std::make_unique<Channel>();
  record->number = channel;
  record->mode = mode;
  record->width = noWidth;
  record->device = std::make_unique<SerialChannelDevice>(port);
  services.channels.add(std::move(record));
}

std::int16_t bytesWaiting(Services& services, int channel) {
  return static_cast<std::int16_t>(receivedCount(services, serialPortOn(services, channel)));
}

Text readChannel(Services& services, std::int16_t count, int channel) {
  if (count < 0) {
    raiseError(services, runError::illegalFunctionCall);
  }
  const int port = serialPortOn(services, channel);
  const bool binary = serialDevice(services, port).options.binaryData;
  Text text;
  text.reserve(static_cast<std::size_t>(count));
  for (std::int16_t taken = 0; taken < count; ++taken) {
    const std::uint8_t byte = takeSerialByte(services, port);
    // After ASC byte 26 ends the read with an error; bytes taken before it have left the ring and
    // are not returned.
    if (byte == endOfFileByte && !binary) {
      raiseError(services, runError::inputPastEndOfFile);
    }
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

}  // namespace varno
