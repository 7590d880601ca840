#include "services/tones/tones.h"

#include "services/services.h"

namespace varno {

void startTones(Services&) {}
void playTone(Services&, std::int16_t, float) {}
void stopTones(Services&) {}
void releaseToneQueue(Services&) {}

}  // namespace varno
