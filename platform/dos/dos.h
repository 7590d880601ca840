#pragma once
// The INT 21h functions the program uses. Each call is a platform call of the machine.
// Failures come back as DOS does it: carry set and an error code, never as an exception; a
// critical error on a device or disk goes through INT 24h first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_calendar.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/printer.h"
#include "platform/dos/standard_handles.h"
#include "platform/memory.h"

namespace varno {

class Pc;

// DOS ended the program (INT 21h function 4Ch, or INT 20h); the status goes to the caller.
struct ProgramExit {
  int status = 0;
};

struct DosVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// The outcome of a DOS function: on failure `error` holds the DOS error code (carry set).
struct DosResult {
  bool ok = true;
  std::uint16_t value = 0;
  std::uint16_t error = 0;
};

namespace dosError {
inline constexpr std::uint16_t invalidFunction = 1;
inline constexpr std::uint16_t fileNotFound = 2;
inline constexpr std::uint16_t pathNotFound = 3;
inline constexpr std::uint16_t tooManyOpenFiles = 4;
inline constexpr std::uint16_t accessDenied = 5;
inline constexpr std::uint16_t invalidHandle = 6;
inline constexpr std::uint16_t insufficientMemory = 8;
inline constexpr std::uint16_t invalidBlock = 9;
inline constexpr std::uint16_t invalidDrive = 15;
inline constexpr std::uint16_t writeFault = 29;
inline constexpr std::uint16_t sharingViolation = 32;
inline constexpr std::uint16_t lockViolation = 33;
inline constexpr std::uint16_t directoryFull = 82;
}  // namespace dosError

// Device information word bits (INT 21h function 4400h).
namespace deviceInfo {
inline constexpr std::uint16_t consoleInput = 0x01;
inline constexpr std::uint16_t consoleOutput = 0x02;
inline constexpr std::uint16_t nulDevice = 0x04;
inline constexpr std::uint16_t rawMode = 0x20;
inline constexpr std::uint16_t notEndOfFile = 0x40;
inline constexpr std::uint16_t characterDevice = 0x80;
}  // namespace deviceInfo

// Critical error codes (DI low byte at INT 24h).
namespace criticalCode {
inline constexpr std::uint8_t writeProtected = 0x00;
inline constexpr std::uint8_t unknownUnit = 0x01;
inline constexpr std::uint8_t driveNotReady = 0x02;
inline constexpr std::uint8_t unknownCommand = 0x03;
inline constexpr std::uint8_t crcError = 0x04;
inline constexpr std::uint8_t unknownMedia = 0x07;
inline constexpr std::uint8_t sectorNotFound = 0x08;
inline constexpr std::uint8_t printerOutOfPaper = 0x09;
inline constexpr std::uint8_t writeFault = 0x0A;
inline constexpr std::uint8_t readFault = 0x0B;
inline constexpr std::uint8_t generalFailure = 0x0C;
}  // namespace criticalCode

struct CriticalError {
  bool characterDevice = false;
  std::uint8_t drive = 2;  // 0 = A:
  std::uint8_t code = criticalCode::generalFailure;
  // What function 59h reports meanwhile (20h sharing, 21h lock violation).
  std::uint16_t extendedError = 0;
};

class Dos {
 public:
  static constexpr std::uint16_t standardInput = 0;
  static constexpr std::uint16_t standardOutput = 1;
  static constexpr std::uint16_t standardPrinter = 4;

  Dos(Pc& pc, StandardHandles& handles)
      : files(pc), memory(pc), calendar(pc), pc_(pc), handles_(handles) {}
  void boot();

  // 30h
  DosVersion version();
  // 33h, sub-functions 0 and 1
  bool breakChecking();
  void setBreakChecking(bool on);
  // The same state without a platform call, for observers after or outside a run.
  bool peekBreakChecking() const { return breakChecking_; }
  // 35h and 25h
  FarPtr getVector(std::uint8_t number);
  void setVector(std::uint8_t number, FarPtr address);
  // 4400h and 4401h
  DosResult deviceInformation(std::uint16_t handle);
  DosResult setDeviceInformation(std::uint16_t handle, std::uint16_t info);
  // 06h with a byte to write: through the console device, or to redirected standard output.
  void directConsoleOutput(std::uint8_t byte);
  // 0Ch with 07h: empty the type-ahead buffer, then wait for one key without echo.
  std::uint8_t flushAndReadKey();
  // 3Fh and 40h
  DosResult readHandle(std::uint16_t handle, std::span<std::uint8_t> buffer);
  // Whether redirected standard input has a byte, or its end, ready to be read (the input
  // status of handle 0). Only a look: the read that follows is the platform call.
  bool standardInputReady() { return handles_.inputReady(); }
  DosResult writeHandle(std::uint16_t handle, std::span<const std::uint8_t> bytes);
  // Keys from the console device, up to and with a CR.
  DosResult readConsole(std::span<std::uint8_t> buffer);
  // 4Ch, and INT 20h for DOS 1
  [[noreturn]] void exit(std::uint8_t status);
  // 0Dh
  void diskReset();
  // 59h: the extended error code of the last failure (0 under DOS 2, which has none).
  std::uint16_t extendedError();
  void setExtendedError(std::uint16_t code) { extendedError_ = code; }

  // A critical error on a device or disk: INT 24h is called as DOS calls it (AH bit 7 set for a
  // character device, AL the drive, DI the error code) and its answer in AL is returned.
  std::uint8_t criticalError(const CriticalError& error);

  StandardHandles& standardHandles() { return handles_; }
  // The device behind PRN (LPT1, handle 4); with none attached its bytes are discarded.
  // The one printer of the machine: handle 4 and the devices PRN and LPT1 opened by name.
  void setPrinter(PrinterEndpoint* printer) {
    printer_ = printer;
    files.connectPrinter(printer);
  }
  // The command tail of the program segment prefix: at most 126 bytes, then CR.
  void setCommandTail(std::string_view tail);
  const std::string& commandTail() const { return commandTail_; }

  DosFiles files;
  DosMemory memory;
  DosCalendar calendar;

 private:
  void writeConsoleByte(std::uint8_t byte);
  DosResult writePrinter(std::span<const std::uint8_t> bytes);
  bool isConsole(std::uint16_t handle) const;

  Pc& pc_;
  StandardHandles& handles_;
  PrinterEndpoint* printer_ = nullptr;
  bool breakChecking_ = true;
  std::string commandTail_ = "\r";
  std::uint16_t extendedError_ = 0;
};

}  // namespace varno
