#include "app/program.h"

#include "app/utility.h"
#include "services/runtime/startup.h"

namespace varno {

ProgramEnd runProgramToEnd(Pc& pc) {
  Services services(pc);
  try {
    // No trap is armed during start-up: its errors end the run through the fatal report.
    startServices(services);
    Utility utility(services);
    runUtility(utility);
  } catch (const ProgramExit& exit) {
    return ProgramEnd{exit.status, services.errors.ending};
  }
}

int runProgram(Pc& pc) {
  return runProgramToEnd(pc).status;
}

}  // namespace varno
