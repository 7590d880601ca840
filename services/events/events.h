#pragma once
// Keyboard and timer events: the statement poll, the one timer, the key read and the keyboard
// hook.

#include <cstdint>

#include "services/runtime/control.h"
#include "services/text.h"

namespace varno {

struct Services;

struct EventState {
  bool inputRedirected = false;
  bool enhancedKeyboard = false;
  bool printerEcho = false;
};

// Program start: deferred checks registered, input redirection and keyboard kind decided.
void startEvents(Services& services);
// First statement of the run.
void initEvents(Services& services);
// Before every statement of the utility logic.
void pollEvents(Services& services);
void armTimer(Services& services, std::int32_t seconds, Routine routine);
void enableTimer(Services& services);
void disableTimer(Services& services);
Text readKey(Services& services);
void checkConsoleKeys(Services& services);
// End of the run: the keyboard and timer-tick vectors found at start put back.
void restoreEventVectors(Services& services);

}  // namespace varno
