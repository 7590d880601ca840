#pragma once
// The program's entry on a modelled PC: the services start, then the run; gives the exit
// status DOS received and how the run ended.

#include "platform/pc.h"
#include "services/runtime/errors.h"

namespace varno {

struct ProgramEnd {
  int status = 0;  // as DOS received it
  RunEnding ending;
};

ProgramEnd runProgramToEnd(Pc& pc);
// The exit status DOS received.
int runProgram(Pc& pc);

}  // namespace varno
