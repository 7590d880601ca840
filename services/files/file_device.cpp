#include "services/files/file_device.h"

#include <span>

#include "services/services.h"

namespace varno {

namespace {

constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t firstPrintable = 32;

}  // namespace

bool isSharingOrLock(std::uint16_t dosErrorCode) {
  return dosErrorCode == dosError::sharingViolation || dosErrorCode == dosError::lockViolation;
}

void FileDevice::writeByte(Services& services, Channel& channel, std::uint8_t byte) {
  if (released_) {
    raiseError(services, runError::badFileNameOrNumber);
  }
  if (byte == carriageReturn) {
    channel.column = 0;
  } else if (byte >= firstPrintable) {
    channel.column = static_cast<std::uint8_t>(channel.column + 1);
  }
  if (characterDevice_ && byte == ctrlZ) {
    return;  // a device would take it for the end of the data
  }
  if (fill_ == buffer_.size()) {
    writeBuffer(services);
  }
  buffer_[fill_++] = byte;
}

void FileDevice::writeLineEnd(Services& services, Channel& channel) {
  writeByte(services, channel, carriageReturn);
  writeByte(services, channel, lineFeed);
}

void FileDevice::endStatement(Services& services, Channel&) {
  if (characterDevice_ && !released_) {
    writeBuffer(services);
  }
}

void FileDevice::close(Services& services, Channel&) {
  if (released_) {
    return;
  }
  try {
    // A character device had its buffer written at the end of each statement; what a failed
    // write left there is not tried again.
    if (!characterDevice_) {
      writeBuffer(services);
    }
  } catch (...) {
    // The channel is released whatever the write met, the error still goes on.
    release(services);
    throw;
  }
  release(services);
}

void FileDevice::writeBuffer(Services& services) {
  if (fill_ == 0) {
    return;  // a DOS write of nothing would cut the file here
  }
  Dos& dos = services.pc.dos;
  const DosResult written = dos.writeHandle(handle_, std::span(buffer_.data(), fill_));
  if (!written.ok) {
    if (characterDevice_) {
      failWrite(services, runError::deviceIoError);
    }
    const bool sharing = isSharingOrLock(written.error) || isSharingOrLock(dos.extendedError());
    failWrite(services, sharing ? runError::permissionDenied : runError::pathFileAccessError);
  }
  if (written.value < fill_) {
    failWrite(services, characterDevice_ ? runError::deviceIoError : runError::diskFull);
  }
  fill_ = 0;
}

void FileDevice::failWrite(Services& services, std::uint16_t number) {
  release(services);
  raiseError(services, number);
}

void FileDevice::release(Services& services) {
  if (released_) {
    return;
  }
  released_ = true;
  fill_ = 0;
  services.pc.dos.files.close(handle_);
}

}  // namespace varno
