#pragma once
// The two timed questions before the modem is touched, and the two ways to abort.

#include "app/utility.h"

namespace varno {

// Each goes on to the next step of the run, or transfers to its abort routine.
void confirmPrompt(Utility& utility);
void portPrompt(Utility& utility);
[[noreturn]] void abortNo(Utility& utility);
[[noreturn]] void abortNone(Utility& utility);

}  // namespace varno
