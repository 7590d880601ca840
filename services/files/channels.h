#pragma once
// Channels: open files and devices addressed by number 1 to 255, kept in the order they were
// opened. Each channel's device decides what its bytes do.

#include <cstdint>
#include <memory>
#include <vector>

#include "services/text.h"

namespace varno {

struct Services;

enum class ChannelMode : std::uint8_t {
  input = 1,
  output = 2,
  random = 4,
  append = 8,
  binary = 32,
};

// The record length an open is given when the caller names none.
inline constexpr int defaultRecordLength = -1;

struct Channel;

class ChannelDevice {
 public:
  virtual ~ChannelDevice() = default;
  // One byte of a print item; may raise a run-time error.
  virtual void writeByte(Services& services, Channel& channel, std::uint8_t byte) = 0;
  // The channel's own line end (CR LF for a file, CR for the serial port).
  virtual void writeLineEnd(Services& services, Channel& channel) = 0;
  // The print statement is over (a character device writes its buffer now).
  virtual void endStatement(Services&, Channel&) {}
  // Writes what is buffered and releases the device; may raise a run-time error, but the
  // device is released either way.
  virtual void close(Services& services, Channel& channel) = 0;
};

struct Channel {
  int number = 0;
  ChannelMode mode = ChannelMode::output;
  std::uint8_t width = 255;  // 255: no line width
  std::uint8_t column = 0;
  // A file opened by name: its normalised full path, so that it is not opened twice.
  Text fullPath;
  std::unique_ptr<ChannelDevice> device;
};

struct ChannelTable {
  static constexpr int lowest = 1;
  static constexpr int highest = 255;

  std::vector<std::unique_ptr<Channel>> open;  // in open order

  Channel* find(int number) const;
  Channel& add(std::unique_ptr<Channel> channel);
  // Takes the channel out of the table; none when no such channel is open.
  std::unique_ptr<Channel> take(int number);
};

// The checks every open makes before its device is touched: the channel number (-1 with a
// device name is an illegal call), a channel already open, the record length.
enum class OpenedBy { fileName, deviceName };
void checkNewChannel(Services& services, int channel, int recordLength, OpenedBy openedBy);

// Closes one channel through its device. Its record is freed even when the close raises.
void closeChannel(Services& services, int number);
// Closes every open channel in the order they were opened.
void closeAllChannels(Services& services);

}  // namespace varno
