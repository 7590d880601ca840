#pragma once
// A far end plugged into a UART for as long as this object lives: the built-in modem or a raw
// peer, made on the machine's scheduler and clock, unplugged before it goes.

#include <utility>

#include "platform/pc.h"

namespace varno::sim {

template <typename FarEnd>
class PluggedLine {
 public:
  template <typename Settings>
  PluggedLine(Pc& pc, Uart8250& uart, Settings settings)
      : uart_(uart), farEnd_(pc.scheduler, pc.clock(), uart, std::move(settings)) {
    uart_.connect(&farEnd_);
  }
  ~PluggedLine() { uart_.connect(nullptr); }
  PluggedLine(const PluggedLine&) = delete;
  PluggedLine& operator=(const PluggedLine&) = delete;

  FarEnd& farEnd() { return farEnd_; }
  const FarEnd& farEnd() const { return farEnd_; }

 private:
  Uart8250& uart_;
  FarEnd farEnd_;
};

}  // namespace varno::sim
