#pragma once
// The exit report: the log line (/L), the tones (/S) and the "Exit code:" line with the
// run-time error number, then the end of the program. It is entered by a transfer or as the
// timer's routine, never by a call that could come back.

#include "app/utility.h"
#include "services/runtime/control.h"

namespace varno {

[[noreturn]] void finishRun(Utility& utility);
// finishRun as the target of a transfer, an armed timer or the error trap.
Routine finishRunRoutine(Utility& utility);
// Five passes of three rising tones, the tone counter running from 1 to 5.
void playExitTones(Utility& utility);

}  // namespace varno
