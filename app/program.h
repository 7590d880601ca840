#pragma once
// The program's entry on a modelled PC: the services start, then the run; returns the exit
// status DOS received.

#include "platform/pc.h"

namespace varno {

int runProgram(Pc& pc);

}  // namespace varno
