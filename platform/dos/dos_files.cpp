#include "platform/dos/dos_files.h"

#include "platform/dos/dos.h"

namespace varno {

DosResult DosFiles::read(std::uint16_t, std::span<std::uint8_t>) {
  return DosResult{false, 0, dosError::invalidHandle};
}

DosResult DosFiles::write(std::uint16_t, std::span<const std::uint8_t>) {
  return DosResult{false, 0, dosError::invalidHandle};
}

DosResult DosFiles::deviceInformation(std::uint16_t) {
  return DosResult{false, 0, dosError::invalidHandle};
}

DosResult DosFiles::setDeviceInformation(std::uint16_t, std::uint16_t) {
  return DosResult{false, 0, dosError::invalidHandle};
}

}  // namespace varno
