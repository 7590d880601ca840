/*
 * Answers the program's DOS calls by passing them to the CPU, the BIOS, the handle table or the
 * file layer of the same machine. Handles 0 and 1 are handled here, because what they do depends
 * on whether they are the console or redirected; handle 4 goes to the printer for writes, and
 * other handles go to the file layer. Console bytes travel through the BIOS teletype and keyboard
 * services. A failed print raises a critical error, whose handler decides whether the caller sees
 * success or failure.
 */
#include "platform/dos/dos.h"

#include "platform/pc.h"

namespace varno {

namespace {
// Adds up to 0xD3.
constexpr std::uint16_t consoleDeviceInfo = deviceInfo::characterDevice | deviceInfo::notEndOfFile |
                                            deviceInfo::consoleInput | deviceInfo::consoleOutput |
                                            0x10;  // special: fast console output
constexpr std::uint16_t otherDeviceInfo = deviceInfo::characterDevice | deviceInfo::notEndOfFile;
constexpr std::uint16_t fileOnDriveC = 0x0002;

// Bit 7 tells the two forms apart: set for a device, clear for a file, where the low bits hold the
// drive number, so 2 is C:.
std::uint16_t infoFor(StandardHandles::Kind kind) {
  switch (kind) {
    case StandardHandles::Kind::console:
      return consoleDeviceInfo;
    case StandardHandles::Kind::otherDevice:
      return otherDeviceInfo;
    case StandardHandles::Kind::file:
      break;
  }
  return fileOnDriveC;
}
}  // namespace

void Dos::boot() {}

void Dos::setCommandTail(std::string_view tail) {
  // A 130-character tail is cut to 126 and stored as 127 bytes with the CR; an empty one is stored
  // as the CR alone.
  constexpr std::size_t longestTail = 126;
  commandTail_.assign(tail.substr(0, longestTail));
  commandTail_.push_back('\r');
}

DosVersion Dos::version() {
  pc_.platformCall();
  return DosVersion{pc_.config.dosMajor, pc_.config.dosMinor};
}

bool Dos::breakChecking() {
  pc_.platformCall();
  return breakChecking_;
}

void Dos::setBreakChecking(bool on) {
  breakChecking_ = on;
  pc_.platformCall();
}

FarPtr Dos::getVector(std::uint8_t number) {
  pc_.platformCall();
  return pc_.cpu.vector(number);
}

void Dos::setVector(std::uint8_t number, FarPtr address) {
  // DOS writes both words with interrupts off, so no interrupt sees half a vector.
  const bool interruptsWereOn = pc_.cpu.interruptFlag();
  pc_.cpu.setInterruptFlag(false);
  pc_.cpu.setVector(number, address);
  // Restores the saved state rather than switching interrupts on, so a caller that had them off
  // keeps them off.
  pc_.cpu.setInterruptFlag(interruptsWereOn);
  pc_.platformCall();
}

bool Dos::isConsole(std::uint16_t handle) const {
  // Any handle but 0 is answered for output, so pass only 0 or 1.
  const auto kind = handle == standardInput ? handles_.inputKind() : handles_.outputKind();
  return kind == StandardHandles::Kind::console;
}

DosResult Dos::deviceInformation(std::uint16_t handle) {
  pc_.platformCall();
  if (handle == standardInput) {
    return DosResult{true, infoFor(handles_.inputKind()), 0};
  }
  if (handle == standardOutput) {
    return DosResult{true, infoFor(handles_.outputKind()), 0};
  }
  return files.deviceInformation(handle);
}

DosResult Dos::setDeviceInformation(std::uint16_t handle, std::uint16_t info) {
  pc_.platformCall();
  if (handle == standardInput || handle == standardOutput) {
    return DosResult{true, info, 0};
  }
  return files.setDeviceInformation(handle, info);
}

// Makes no platform call itself; the caller has already made it.
void Dos::writeConsoleByte(std::uint8_t byte) {
  if (isConsole(standardOutput)) {
    pc_.bios.video.teletype(byte);
  } else {
    handles_.writeOutput(std::span<const std::uint8_t>(&byte, 1));
  }
}

void Dos::directConsoleOutput(std::uint8_t byte) {
  pc_.platformCall();
  writeConsoleByte(byte);
}

std::uint8_t Dos::flushAndReadKey() {
  pc_.platformCall();
  pc_.bios.keyboard.flush();
  const std::uint16_t key = pc_.bios.keyboard.readKey();
  // The high byte is dropped: a key word of 0x1C0D comes back as 0x0D.
  return static_cast<std::uint8_t>(key & 0xFF);
}

DosResult Dos::readHandle(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  pc_.platformCall();
  if (handle != standardInput) {
    return files.read(handle, buffer);
  }
  std::uint16_t count = 0;
  // Redirected input ends early when it runs out, so the count may be below the buffer size, and 0
  // means nothing was left.
  if (!isConsole(standardInput)) {
    for (auto& slot : buffer) {
      const auto byte = handles_.readInput();
      if (!byte) {
        break;
      }
      slot = *byte;
      ++count;
    }
    return DosResult{true, count, 0};
  }
  return readConsole(buffer);
}

// The CR is stored and counted: D, I, R and Enter give 4. A two-byte buffer returns after D and I,
// leaving the rest for the next read.
DosResult Dos::readConsole(std::span<std::uint8_t> buffer) {
  std::uint16_t count = 0;
  for (auto& slot : buffer) {
    slot = static_cast<std::uint8_t>(pc_.bios.keyboard.readKey() & 0xFF);
    ++count;
    if (slot == '\r') {
      break;
    }
  }
  return DosResult{true, count, 0};
}

DosResult Dos::writeHandle(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  pc_.platformCall();
  if (handle == standardPrinter) {
    return writePrinter(bytes);
  }
  if (handle != standardOutput) {
    return files.write(handle, bytes);
  }
  if (isConsole(standardOutput)) {
    for (const std::uint8_t byte : bytes) {
      pc_.bios.video.teletype(byte);
    }
  } else {
    handles_.writeOutput(bytes);
  }
  return DosResult{true, static_cast<std::uint16_t>(bytes.size()), 0};
}

// A printer that fails the bytes is a write fault on PRN, reported through INT 24h.
DosResult Dos::writePrinter(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t ignoreAnswer = 0;
  const auto count = static_cast<std::uint16_t>(bytes.size());
  // With no printer attached the full count is still reported as written.
  if (!printer_ || printer_->print(bytes)) {
    return DosResult{true, count, 0};
  }
  const std::uint8_t answer = criticalError(CriticalError{
      .characterDevice = true, .drive = 0, .code = criticalCode::writeFault, .extendedError = 0});
  // Answer 0 reports the lost bytes as written; any other answer fails the call with error 29.
  if (answer == ignoreAnswer) {
    return DosResult{true, count, 0};
  }
  return DosResult{false, 0, dosError::writeFault};
}

void Dos::diskReset() {
  pc_.platformCall();
}

std::uint16_t Dos::extendedError() {
  pc_.platformCall();
  return pc_.config.dosMajor >= 3 ? extendedError_ : 0;
}

std::uint8_t Dos::criticalError(const CriticalError& error) {
  // Set before the interrupt, so a handler that asks for the extended error gets the one for this
  // failure.
  extendedError_ = error.extendedError;
  Registers registers;
  registers.setAh(error.characterDevice ? 0x80 : 0x00);
  registers.setAl(error.drive);
  registers.di = error.code;
  pc_.interrupt(0x24, registers);
  // A handler that leaves AL alone answers with the drive number; for the printer that is 0, which
  // counts as ignore.
  return registers.al();
}

void Dos::exit(std::uint8_t status) {
  pc_.platformCall();
  // Unwinds the program's stack up to whoever catches ProgramExit, so code in between must let it
  // pass.
  throw ProgramExit{status};
}

}  // namespace varno
