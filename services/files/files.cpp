/*
 * Decides what a channel name stands for and opens it. A name that matches the device table goes
 * on to the serial device or ends in an error; any other is made a full path and opened through
 * DOS for appending. For a file the order is fixed: refuse a path already open, get a handle, ask
 * DOS whether it is a character device, set raw mode or find the write position, and only then add
 * the channel to the shared list.
 */
#include "services/files/files.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "platform/ascii.h"
#include "services/files/file_device.h"
#include "services/files/file_names.h"
#include "services/serial/serial_device.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::size_t deviceNameLength = 4;
constexpr std::size_t ctrlZSearchLength = 128;

enum class DeviceCode : std::uint8_t { kybd = 1, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

struct TableDevice {
  std::string_view name;
  DeviceCode code;
  std::uint8_t modes;  // the ChannelMode bits the device accepts
};

constexpr std::uint8_t modeBit(ChannelMode mode) {
  return static_cast<std::uint8_t>(mode);
}

constexpr std::uint8_t allButBinary = modeBit(ChannelMode::input) | modeBit(ChannelMode::output) |
                                      modeBit(ChannelMode::random) | modeBit(ChannelMode::append);
constexpr std::uint8_t outputOrRandom = modeBit(ChannelMode::output) | modeBit(ChannelMode::random);

constexpr std::array<TableDevice, 9> deviceTable{{
    {"KYBD", DeviceCode::kybd, modeBit(ChannelMode::input)},
    {"SCRN", DeviceCode::scrn, outputOrRandom},
    {"CONS", DeviceCode::cons, modeBit(ChannelMode::output)},
    {"COM1", DeviceCode::com1, allButBinary},
    {"COM2", DeviceCode::com2, allButBinary},
    {"LPT1", DeviceCode::lpt1, outputOrRandom},
    {"LPT2", DeviceCode::lpt2, outputOrRandom},
    {"LPT3", DeviceCode::lpt3, outputOrRandom},
    {"PIPE", DeviceCode::pipe, 0},
}};

// The length test comes first, so the fifth byte can be read. Only the first four bytes are
// compared, folded to upper case: com1:9600 finds COM1, and what follows the colon is left for the
// caller.
std::optional<TableDevice> tableDeviceOf(const Text& name) {
  if (name.size() <= deviceNameLength || name[deviceNameLength] != ':') {
    return std::nullopt;
  }
  Text prefix;
  for (std::size_t i = 0; i < deviceNameLength; ++i) {
    prefix.push_back(asciiUpper(name[i]));
  }
  for (const TableDevice& device : deviceTable) {
    if (device.name == prefix) {
      return device;
    }
  }
  return std::nullopt;
}

[[noreturn]] void openTableDevice(Services& services, const TableDevice& device, ChannelMode mode) {
  // The pipe accepts no mode in the table, so without this exception it would report a bad file
  // mode and never reach the error below.
  if (device.code != DeviceCode::pipe && (device.modes & modeBit(mode)) == 0) {
    raiseError(services, runError::badFileMode);
  }
  // The pipe has nothing behind it, and this program has no channels on the keyboard, the
  // screen or the printers.
  raiseError(services, runError::deviceUnavailable);
}

// Declared ahead because it and afterFailedOpen call each other.
std::uint16_t openForAppend(Services& services, const Text& path, bool created);

// The DOS outcomes of an open with read and write access.
std::uint16_t afterFailedOpen(Services& services, const Text& path, const DosResult& opened,
                              bool created) {
  DosFiles& files = services.pc.dos.files;
  switch (opened.error) {
    case dosError::pathNotFound:
      raiseError(services, runError::pathNotFound);
    case dosError::fileNotFound: {
      if (created) {
        raiseError(services, runError::fileNotFound);  // made a moment ago, and gone again
      }
      const DosResult made = files.create(path, fileAttribute::normal);
      if (!made.ok) {
        if (made.error == dosError::accessDenied) {
          // Read straight after the failed create, since DOS keeps the details of the latest error
          // only.
          const std::uint16_t extended = services.pc.dos.extendedError();
          raiseError(services, extended == dosError::directoryFull || extended == 0
                                   ? runError::tooManyFiles
                                   : runError::pathFileAccessError);
        }
        raiseError(services, made.error == dosError::fileNotFound ? runError::fileNotFound
                                                                  : runError::pathFileAccessError);
      }
      // The new file is opened afresh for reading and writing. Passing true limits this to one
      // round: if the file is missing again, the test above raises the error instead of creating
      // it once more.
      files.close(made.value);
      return openForAppend(services, path, true);
    }
    case dosError::accessDenied: {
      // Appending needs read access to find the end, so write access alone does not do.
      const DosResult writeOnly = files.open(path, dosAccess::write);
      if (writeOnly.ok) {
        files.close(writeOnly.value);
        raiseError(services, runError::pathFileAccessError);
      }
      const bool sharing = writeOnly.error == dosError::accessDenied &&
                           isSharingOrLock(services.pc.dos.extendedError());
      raiseError(services, sharing ? runError::permissionDenied : runError::pathFileAccessError);
    }
    default:
      raiseError(services, runError::pathFileAccessError);
  }
}

std::uint16_t openForAppend(Services& services, const Text& path, bool created) {
  const DosResult opened = services.pc.dos.files.open(path, dosAccess::readWrite);
  if (opened.ok) {
    return opened.value;
  }
  return afterFailedOpen(services, path, opened, created);
}

// The write position: the first Ctrl+Z in the last 128 bytes, or the end of the file.
void seekAppendPosition(Services& services, std::uint16_t handle) {
  Dos& dos = services.pc.dos;
  const DosSeekResult end = dos.files.seek(handle, 0, SeekOrigin::end);
  if (!end.ok) {
    raiseError(services, runError::pathFileAccessError);
  }
  if (end.position == 0) {
    return;
  }
  // A file of 1000 bytes is searched from 872 for 128 bytes, and one of 50 bytes from 0 for 50, as
  // the unsigned subtraction would wrap below zero.
  const std::uint32_t start =
      end.position > ctrlZSearchLength ? end.position - std::uint32_t{ctrlZSearchLength} : 0;
  std::array<std::uint8_t, ctrlZSearchLength> tail{};
  const auto length = static_cast<std::size_t>(end.position - start);
  const DosResult read =
      dos.files.seek(handle, static_cast<std::int32_t>(start), SeekOrigin::start).ok
          ? dos.readHandle(handle, std::span(tail).first(length))
          : DosResult{false, 0, 0};
  if (!read.ok) {
    raiseError(services, runError::pathFileAccessError);
  }
  std::uint32_t position = end.position;
  // Only the bytes DOS delivered are looked at. The first match wins: found at index 100 of a tail
  // that starts at 872, it puts the position at 972, and the first byte appended overwrites it.
  for (std::size_t i = 0; i < read.value; ++i) {
    if (tail[i] == FileDevice::ctrlZ) {
      position = start + static_cast<std::uint32_t>(i);
      break;
    }
  }
  // The read moved the file position, so it is set again even when no Ctrl+Z was found.
  if (!dos.files.seek(handle, static_cast<std::int32_t>(position), SeekOrigin::start).ok) {
    raiseError(services, runError::pathFileAccessError);
  }
}

bool isCharacterDevice(Services& services, std::uint16_t handle) {
  const DosResult info = services.pc.dos.deviceInformation(handle);
  if (!info.ok) {
    raiseError(services, runError::pathFileAccessError);
  }
  return (info.value & deviceInfo::characterDevice) != 0;
}

void setRawMode(Services& services, std::uint16_t handle) {
  Dos& dos = services.pc.dos;
  const DosResult info = dos.deviceInformation(handle);
  // DOS wants the high byte zero when it takes the information back, so only the low byte is kept,
  // with the raw bit added.
  const auto raw = static_cast<std::uint16_t>((info.value & 0xFF) | deviceInfo::rawMode);
  if (!info.ok || !dos.setDeviceInformation(handle, raw).ok) {
    raiseError(services, runError::deviceIoError);
  }
}

void openAppendFile(Services& services, const Text& path, int number, int recordLength) {
  // The comparison also catches names that differ in case or leave out the drive or directory,
  // because normaliseFileName has given them one form. It is done before the open, so there is no
  // handle to give back.
  for (const auto& channel : services.channels.open) {
    if (channel->fullPath == path) {
      raiseError(services, runError::fileAlreadyOpen);
    }
  }
  const std::uint16_t handle = openForAppend(services, path, false);
  auto channel = std::make_unique<Channel>();
  channel->number = number;
  channel->fullPath = path;
  std::size_t bufferSize =
      recordLength == defaultRecordLength ? fileBufferSize : static_cast<std::size_t>(recordLength);
  try {
    const bool characterDevice = isCharacterDevice(services, handle);
    if (characterDevice) {
      setRawMode(services, handle);
      // With room for one byte, each byte goes to DOS as the next arrives, and the last at the end
      // of the statement.
      bufferSize = 1;
      channel->mode = ChannelMode::output;
    } else {
      seekAppendPosition(services, handle);
      channel->mode = ChannelMode::append;
    }
    channel->device = std::make_unique<FileDevice>(handle, characterDevice, bufferSize);
  } catch (...) {
    services.pc.dos.files.close(handle);  // nothing of a failed open stays claimed
    throw;
  }
  services.channels.add(std::move(channel));
}

}  // namespace

void openChannel(Services& services, const Text& name, int channel, int recordLength,
                 ChannelMode mode) {
  if (name.empty()) {
    raiseError(services, runError::badFileNameOrNumber);
  }
  // Tested ahead of file names, where a colon in fifth place would be refused as a bad byte.
  if (const auto device = tableDeviceOf(name)) {
    if (device->code == DeviceCode::com1 || device->code == DeviceCode::com2) {
      const int port = device->code == DeviceCode::com1 ? 1 : 2;
      openSerialChannel(services, port, std::string_view(name).substr(deviceNameLength + 1),
                        channel, recordLength, mode);
      return;
    }
    checkNewChannel(services, channel, recordLength, OpenedBy::deviceName);
    openTableDevice(services, *device, mode);
  }
  const Text path = normaliseFileName(services, name);
  // The name is worked out before the channel is checked, so a malformed name is the error
  // reported when both are wrong.
  checkNewChannel(services, channel, recordLength, OpenedBy::fileName);
  if (mode != ChannelMode::append) {
    raiseError(services, runError::badFileMode);  // files are only appended to here
  }
  openAppendFile(services, path, channel, recordLength);
}

}  // namespace varno
