#pragma once
// The device of a channel opened through DOS by file name: a disk file, or a DOS character
// device such as NUL reached by its name. Bytes gather in the channel's buffer and go to DOS
// when it is full, at the end of each print statement on a character device, and at the close.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/files/channels.h"

namespace varno {

// A DOS error or extended error that another program's hold on the file caused.
bool isSharingOrLock(std::uint16_t dosErrorCode);

class FileDevice final : public ChannelDevice {
 public:
  static constexpr std::uint8_t ctrlZ = 26;

  FileDevice(std::uint16_t handle, bool characterDevice, std::size_t bufferSize)
      : handle_(handle), characterDevice_(characterDevice), buffer_(bufferSize) {}

  void writeByte(Services& services, Channel& channel, std::uint8_t byte) override;
  void writeLineEnd(Services& services, Channel& channel) override;
  void endStatement(Services& services, Channel& channel) override;
  void close(Services& services, Channel& channel) override;

  std::uint16_t handle() const { return handle_; }
  bool characterDevice() const { return characterDevice_; }
  std::size_t bufferSize() const { return buffer_.size(); }

 private:
  // Writes the buffer to DOS; a failed write closes the handle before the error is raised.
  void writeBuffer(Services& services);
  [[noreturn]] void failWrite(Services& services, std::uint16_t number);
  void release(Services& services);

  std::uint16_t handle_;
  bool characterDevice_;
  std::vector<std::uint8_t> buffer_;
  std::size_t fill_ = 0;
  // The DOS handle is closed: after a failed write, or once the channel is closed.
  bool released_ = false;
};

}  // namespace varno
