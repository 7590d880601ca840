#pragma once
// The PC BIOS: power-on state, the default interrupt handlers and the services the program calls.

#include "platform/bios/keyboard_bios.h"
#include "platform/bios/timer_bios.h"
#include "platform/bios/video_bios.h"
#include "platform/memory.h"

namespace varno {

class Pc;

class Bios {
 public:
  explicit Bios(Pc& pc) : video(pc), keyboard(pc), timer(pc), pc_(pc) {}
  // Every vector to a lone IRET, the data area, the model byte, then each service's own state.
  void powerOn();
  FarPtr ignoreHandler() const { return ignoreHandler_; }

  VideoBios video;
  KeyboardBios keyboard;
  TimerBios timer;

 private:
  Pc& pc_;
  FarPtr ignoreHandler_ = 0;
};

}  // namespace varno
