#pragma once
// The program's INT 24h handler: a DOS critical error becomes a run-time error of the DOS call
// that met it, never a prompt.

#include "platform/cpu.h"

namespace varno {

struct Services;

void handleCriticalError(Services& services, Registers& registers);

}  // namespace varno
