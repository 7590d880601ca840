#include "services/events/events.h"

#include "services/services.h"

namespace varno {

void startEvents(Services&) {}
void initEvents(Services&) {}
void pollEvents(Services& services) { services.pc.spin(); }
void armTimer(Services&, std::int32_t, Routine) {}
void enableTimer(Services&) {}
void disableTimer(Services&) {}
Text readKey(Services&) { return {}; }
void checkConsoleKeys(Services&) {}
void restoreEventVectors(Services&) {}

}  // namespace varno
