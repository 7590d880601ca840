#include "platform/bios/timer_bios.h"

#include "platform/pc.h"

namespace varno {

void TimerBios::powerOn() {}

}  // namespace varno
