/*
 * Chooses what follows a run-time error: the trap routine if it can take the error, else the fatal
 * report and the end of the run. The choice rests on the shared ErrorState, whose number and
 * location are filled in first.
 */
#include "services/runtime/errors.h"

#include "services/services.h"

namespace varno {

namespace {

bool isStartupError(std::uint16_t number) {
  return number >= runError::firstStartupError && number <= runError::lastStartupError;
}

}  // namespace

void raiseError(Services& services, std::uint16_t number) {
  ErrorState& errors = services.errors;
  errors.number = number;
  errors.errorLocation = ErrorLocation{programCodeSegment, errors.currentStatement};
  dropPrintChannel(services);
  const bool trapTakesIt = !isStartupError(number) && number <= runError::highestTrappable &&
                           !errors.errorTrapActive && errors.trapRoutine;
  if (trapTakesIt) {
    // Set before the transfer, so an error raised inside the trap routine is fatal and does not
    // enter it again.
    errors.errorTrapActive = true;
    transferTo(errors.trapRoutine);
  }
  errors.errorTrapActive = false;
  reportFatalError(services);
  terminateRun(services);
}

void setErrorTrap(Services& services, Routine routine) {
  services.errors.trapRoutine = std::move(routine);
}

std::int16_t errorNumber(const Services& services) {
  return static_cast<std::int16_t>(services.errors.number);
}

void noteExitReport(Services& services) {
  services.errors.ending = RunEnding{RunEnding::Kind::exitReport, services.errors.number};
}

void endProgram(Services& services) {
  ErrorState& errors = services.errors;
  // An ending already noted, such as the exit report's, is kept. The number has to be copied
  // before it is cleared below.
  if (errors.ending.kind == RunEnding::Kind::running) {
    errors.ending = RunEnding{RunEnding::Kind::withoutReport, errors.number};
  }
  errors.number = 0;
  terminateRun(services);
}

}  // namespace varno
