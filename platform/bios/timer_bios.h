#pragma once
// The BIOS INT 08h timer handler, INT 1Ch user tick and INT 1Ah time of day.

namespace varno {

class Pc;

class TimerBios {
 public:
  explicit TimerBios(Pc& pc) : pc_(pc) {}
  // Vectors, data area and hardware set up as the BIOS leaves them after power-on.
  void powerOn();

 private:
  Pc& pc_;
};

}  // namespace varno
