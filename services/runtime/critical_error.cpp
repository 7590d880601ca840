#include "services/runtime/critical_error.h"

#include "services/services.h"

namespace varno {

namespace {

constexpr std::uint8_t characterDeviceBit = 0x80;
constexpr std::uint8_t ignoreAction = 0;
constexpr std::uint16_t sharingViolation = 0x20;
constexpr std::uint16_t lockViolation = 0x21;

std::uint16_t runErrorFor(Services& services, std::uint8_t code, bool characterDevice) {
  switch (code) {
    case criticalCode::unknownUnit:
      return runError::deviceUnavailable;
    case criticalCode::printerOutOfPaper:
      return runError::outOfPaper;
    case criticalCode::writeFault:
      return runError::deviceFault;
    case criticalCode::driveNotReady:
      return characterDevice ? runError::deviceTimeout : runError::diskNotReady;
    case criticalCode::unknownMedia:
      return characterDevice ? runError::deviceIoError : runError::diskMediaError;
    default:
      break;
  }
  if (services.pc.config.dosMajor >= 3) {
    const std::uint16_t extended = services.pc.dos.extendedError();
    if (extended == sharingViolation || extended == lockViolation) {
      return runError::permissionDenied;
    }
  }
  return runError::deviceIoError;
}

}  // namespace

void handleCriticalError(Services& services, Registers& registers) {
  bool& resettingDisk = services.errors.resettingDisk;
  if (resettingDisk) {
    registers.setAl(ignoreAction);
    return;
  }
  const bool characterDevice = (registers.ah() & characterDeviceBit) != 0;
  const auto code = static_cast<std::uint8_t>(registers.di & 0xFF);
  std::uint16_t number = 0;
  if (code == criticalCode::writeProtected && !characterDevice) {
    resettingDisk = true;
    services.pc.dos.diskReset();
    resettingDisk = false;
    number = runError::permissionDenied;
  } else {
    number = runErrorFor(services, code, characterDevice);
  }
  services.pc.dos.version();  // a harmless call leaves DOS in a stable state
  // The DOS call is abandoned: the error is the program's, raised with the program's flags, so
  // the endings that follow (closing the serial port) still get their interrupts.
  services.pc.abandonHandler();
  raiseError(services, number);
}

}  // namespace varno
