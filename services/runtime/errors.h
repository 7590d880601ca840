#pragma once
// Run-time errors, the error trap, and the end of the program.

#include <cstdint>

#include "platform/memory.h"
#include "services/runtime/control.h"
#include "services/runtime/run_error.h"

namespace varno {

struct Services;

// Where the failing service was called from: the utility's code segment and the point of
// return, here the source line of the statement that was running.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// How the run came to its end, kept for the host (its exit status and run report); the
// program itself never reads it.
struct RunEnding {
  enum class Kind : std::uint8_t {
    running,
    exitReport,     // the "Exit code:" line showed `number`
    fatalReport,    // the fatal report named `number`
    withoutReport,  // the program ended with `number` pending and nothing more shown
  };
  Kind kind = Kind::running;
  std::uint16_t number = 0;
  bool operator==(const RunEnding&) const = default;
};

struct ErrorState {
  std::uint16_t number = 0;
  bool errorTrapActive = false;
  Routine trapRoutine;
  ErrorLocation errorLocation;
  // The statement the utility is running, noted at each statement boundary.
  std::uint16_t currentStatement = 0;
  // Set while the critical-error handler resets the disk after a write-protect error.
  bool resettingDisk = false;
  RunEnding ending;
};

// The vectors the program takes over for the run.
inline constexpr std::uint8_t divideErrorVector = 0x00;
inline constexpr std::uint8_t overflowVector = 0x04;
inline constexpr std::uint8_t criticalErrorVector = 0x24;

// What the start-up found and the end of the run puts back.
struct StartState {
  bool stdinConsole = true;
  bool stdoutConsole = true;
  bool breakCheckingAtStart = false;
  std::uint8_t picMaskAtStart = 0;
  FarPtr divideVector = 0;
  FarPtr overflowVector = 0;
  FarPtr criticalErrorVector = 0;
  bool vectorsInstalled = false;
};

// The module name shown in the fatal report: the program's name padded to eight characters.
inline constexpr const char* moduleName = "VARNO   ";

[[noreturn]] void raiseError(Services& services, std::uint16_t number);
void setErrorTrap(Services& services, Routine routine);
std::int16_t errorNumber(const Services& services);
// The exit report is showing the error number as the run's exit code.
void noteExitReport(Services& services);
[[noreturn]] void endProgram(Services& services);
[[noreturn]] void terminateRun(Services& services);
void reportFatalError(Services& services);

}  // namespace varno
