#include "app/program.h"

#include "app/utility.h"
#include "services/runtime/startup.h"

namespace varno {

int runProgram(Pc& pc) {
  Services services(pc);
  try {
    try {
      startServices(services);
    } catch (Transfer&) {
      // No trap is armed during start-up; a transfer cannot arrive here.
      return 255;
    }
    Utility utility(services);
    runUtility(utility);
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}

}  // namespace varno
